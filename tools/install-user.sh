#!/usr/bin/env bash
# Installs vlBrowser for the current user from its Debian package, without root: the package's files
# unpacked under ~/.local/opt/vlbrowser (both programs, side by side), the launcher, icons and AppStream
# metadata under ~/.local/share and the vlbrowser command in ~/.local/bin. The program folder belongs to
# the user, so the cloud's upgrades install there by themselves.
#   tools/install-user.sh [package.deb]   without a package: builds it (tools/build.sh, then cpack)
#   tools/install-user.sh --remove        removes that install; the agent's data stays
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
desktop_id=com.velorquillet.vlbrowser
opt=$HOME/.local/opt/vlbrowser
share=${XDG_DATA_HOME:-$HOME/.local/share}
bin=$HOME/.local/bin

if [[ ${1:-} == --remove ]]; then
    rm -rf "$opt"
    rm -f "$share/applications/$desktop_id.desktop" "$share/metainfo/$desktop_id.metainfo.xml" "$bin/vlbrowser"
    rm -f "$share"/icons/hicolor/*/apps/"$desktop_id".png
    echo "vlBrowser removed from $opt; the data in ~/Documents/vlBrowser is kept."
    exit 0
fi

package=${1:-}
if [[ -z $package ]]; then
    "$root/tools/build.sh"
    build_dir=${BUILD_DIR:-$root/build}
    (cd "$build_dir" && cpack -G DEB)
    package=$(ls -t "$build_dir"/vlbrowser_*.deb | head -n 1)
fi
[[ -f $package ]] || { echo "no package at $package" >&2; exit 1; }

# Unpacked next to the program folder, so that every file takes its place by a rename: a running
# vlBrowser keeps its old file and the new one is there for the next start, as with the cloud's upgrades.
mkdir -p "$(dirname "$opt")" "$share/applications" "$share/metainfo" "$bin"
staging=$(mktemp -d "$(dirname "$opt")/.vlbrowser-install.XXXXXX")
trap 'rm -rf "$staging"' EXIT
dpkg-deb -x "$package" "$staging"
mkdir -p "$opt"
# The system package's mark of a folder that only the package manager updates: this folder is the user's.
rm -f "$staging/opt/vlbrowser/package-managed"
for file in "$staging"/opt/vlbrowser/*; do
    mv -f "$file" "$opt/"
done
cp -r "$staging/usr/share/icons" "$share/"
cp "$staging/usr/share/metainfo/$desktop_id.metainfo.xml" "$share/metainfo/"
# The launcher starts this copy, whatever the PATH holds, with the tel:/callto:/sip: link it opens (%u).
# Exec is a command line: a path with reserved
# characters is quoted, with " ` $ \ escaped inside the quotes and every \ doubled once more for the file.
exec_path=$opt/vlBrowser
if [[ $exec_path == *[[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`]* ]]; then
    quoted=$exec_path
    for c in '\' '"' '`' '$'; do quoted=${quoted//"$c"/\\$c}; done
    exec_path="\"${quoted//\\/\\\\}\""
fi
exec_path=${exec_path//%/%%}
while IFS= read -r line; do
    case $line in
    Exec=*) printf 'Exec=%s %%u\n' "$exec_path" ;;
    TryExec=*) printf 'TryExec=%s\n' "${opt//\\/\\\\}/vlBrowser" ;;
    *) printf '%s\n' "$line" ;;
    esac
done <"$staging/usr/share/applications/$desktop_id.desktop" >"$share/applications/$desktop_id.desktop"
ln -sfn "$opt/vlBrowser" "$bin/vlbrowser"
echo "vlBrowser installed in $opt; start it from the applications menu or with $bin/vlbrowser."
