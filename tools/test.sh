#!/usr/bin/env bash
# The project's test command; CI runs it through .ci/run. It installs what is missing, then runs in order:
#   format    every C++ file is clang-format clean
#   suite     a -Werror build in build/ and the whole test suite
#   tidy      clang-tidy (.clang-tidy) over the program's sources, against build/
#   sanitize  an address and undefined-behaviour sanitizer build in build-asan/, every test that does not load the
#             browser engine (Chromium trips the sanitizers inside its own code)
#   tsan      a ThreadSanitizer build in build-tsan/, the same tests
#   fuzz      every fuzz target for a short time (tools/fuzz.sh)
#   windows   the core (no windows, no engine) cross-built for Windows with mingw-w64 in build-windows/, against
#             libraries built once from Debian's source packages (tools/windows-deps.sh), its tests run under wine
# With stage names as arguments only those stages run, e.g. `tools/test.sh suite`; --sanitize is `sanitize`.
# A failing stage does not stop the later ones: every stage runs, the failed ones are named at the end and
# the script then fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
jobs=$(nproc)

stages=("$@")
[[ ${#stages[@]} -eq 0 ]] && stages=(format suite tidy sanitize tsan fuzz windows)
[[ ${stages[0]} == --sanitize ]] && stages=(sanitize)

"$root/tools/install-deps.sh"

run_format() {
    cd "$root"
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
    echo "format: every C++ file is clean"
}

run_suite() {
    local build_dir=${BUILD_DIR:-$root/build}
    BUILD_DIR=$build_dir "$root/tools/build.sh" -DVL_WERROR=ON
    ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
}

run_tidy() {
    "$root/tools/tidy.sh" "${BUILD_DIR:-$root/build}"
}

run_windows() {
    local build_dir=${WINDOWS_BUILD_DIR:-$root/build-windows} deps
    deps=$("$root/tools/windows-deps.sh" "$jobs" | tail -1)
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DVL_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DVL_WERROR=ON
    cmake --build "$build_dir" -j "$jobs"
    # A wine prefix of the build's own, made before the tests start their programs side by side.
    export WINEPREFIX=$build_dir/wine WINEDEBUG=-all
    "$(sed -n 's/^VL_WINE64:FILEPATH=//p' "$build_dir/CMakeCache.txt")" wineboot --init
    ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
}

# The tests that do not load the browser engine, in a sanitizer build of its own.
run_sanitized() {
    local option=$1 build_dir=$2
    BUILD_DIR=$build_dir BUILD_TYPE=Debug "$root/tools/build.sh" -DVL_WERROR=ON -DVL_BENCH=OFF "-D$option=ON"
    ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" -LE engine
}

run_stage() {
    case $1 in
    format) run_format ;;
    suite) run_suite ;;
    tidy) run_tidy ;;
    sanitize)
        export LSAN_OPTIONS=suppressions=$root/tools/lsan.supp
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        run_sanitized VL_SANITIZE "$root/build-asan"
        ;;
    tsan)
        export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tools/tsan.supp"
        run_sanitized VL_TSAN "$root/build-tsan"
        ;;
    fuzz) "$root/tools/fuzz.sh" --short ;;
    windows) run_windows ;;
    esac
}

for stage in "${stages[@]}"; do
    case $stage in
    format | suite | tidy | sanitize | tsan | fuzz | windows) ;;
    *)
        echo "unknown stage: $stage" >&2
        exit 2
        ;;
    esac
done
failed=()
for stage in "${stages[@]}"; do
    echo "== $stage"
    # Each stage in a subshell of its own: its first failure (set -e) ends the stage, not the run. (Not as
    # the left side of ||, where bash would ignore set -e inside.)
    set +e
    (
        set -e
        run_stage "$stage"
    )
    status=$?
    set -e
    [[ $status -eq 0 ]] || failed+=("$stage")
done
if [[ ${#failed[@]} -gt 0 ]]; then
    echo "== failed stages: ${failed[*]}" >&2
    exit 1
fi
