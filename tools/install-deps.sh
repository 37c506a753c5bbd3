#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running vlBrowser needs, when it is missing.
# The only install step of the project: tools/build.sh, tools/test.sh and tools/run.sh call it first.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config clang-format clang-tidy
    clang libclang-rt-14-dev
    qt6-base-dev qt6-webengine-dev libqt6webenginecore6-bin qt6-webengine-dev-tools
    libcurl4-openssl-dev libssl-dev libsqlite3-dev libjsoncpp-dev libfmt-dev libboost-regex-dev libzip-dev
    libxcb1-dev libgtest-dev libgmock-dev libbenchmark-dev
    git python3 openssl sqlite3 zip unzip curl ca-certificates
    xvfb xauth xdotool x11-utils openbox fonts-noto-cjk
    dbus-daemon at-spi2-core python3-pyatspi python3-dbus python3-gi iproute2
    dpkg-dev file desktop-file-utils appstream lintian
    g++-mingw-w64-x86-64-posix wine64 tcl
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
if [[ $(id -u) -ne 0 ]]; then
    # Not every machine has sudo (a Debian installed with a root password has none): root installs them.
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them as root (su -, or sudo where it is set up), then run this again:" >&2
    echo "    apt-get update && ${install[*]}" >&2
    exit 1
fi
echo "Installing missing packages: ${missing[*]}"
apt-get update -q
DEBIAN_FRONTEND=noninteractive "${install[@]}"
