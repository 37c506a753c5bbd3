#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
# With --sanitize: an address and undefined-behaviour sanitizer build in build-asan/, running every test
# that does not load the browser engine (Chromium trips the sanitizers inside its own code).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [[ ${1:-} == --sanitize ]]; then
    export BUILD_DIR=${BUILD_DIR:-$root/build-asan}
    BUILD_TYPE=Debug "$root/tools/build.sh" -DVL_SANITIZE=ON
    export LSAN_OPTIONS=suppressions=$root/tools/lsan.supp
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" -LE engine
    exit
fi
"$root/tools/build.sh"
build_dir=${BUILD_DIR:-$root/build}
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
