#!/usr/bin/env bash
# Builds everything and runs every benchmark of bench/, printing their figures, then once more together
# every figure that has a target: the program's figure beside its anchor's, measured in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD_TYPE=Release "$root/tools/build.sh"
build_dir=${BUILD_DIR:-$root/build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
for bench in "$build_dir"/bench/*; do
    [[ -f "$bench" && -x "$bench" ]] || continue
    name=$(basename "$bench")
    echo "== $name"
    "$bench" "$@" 2>&1 | tee "$log.$name" || status=1
    grep -E '\((target|linear|anchor)' "$log.$name" | sed "s|^|$name: |" >>"$log" || true
    rm -f "$log.$name"
done
echo
echo "== figures with a target, beside their anchors (this run)"
cat "$log"
exit "$status"
