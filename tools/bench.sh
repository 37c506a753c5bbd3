#!/usr/bin/env bash
# Builds everything and runs every benchmark of bench/, printing their figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD_TYPE=Release "$root/tools/build.sh"
build_dir=${BUILD_DIR:-$root/build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for bench in "$build_dir"/bench/*; do
    [[ -f "$bench" && -x "$bench" ]] || continue
    echo "== $(basename "$bench")"
    "$bench" "$@"
done
