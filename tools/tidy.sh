#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over the sources of both programs; fails on any finding. The
# Windows files of platform/windows/ are not in a Linux build's compile commands; the windows stage builds them.
# Takes the build directory whose compile_commands.json it reads (default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build}
cd "$root"
git ls-files -z 'base/*.cpp' 'platform/*.cpp' 'storage/*.cpp' 'net/*.cpp' 'callcenter/*.cpp' 'browser/*.cpp' \
    'ui/*.cpp' 'app/*.cpp' 'upgrade/*.cpp' ':!platform/windows/*' |
    xargs -0 -P "$(nproc)" -n 4 clang-tidy -p "$build_dir" --quiet 2> >(grep -v "warnings generated" >&2)
echo "tidy: no finding"
