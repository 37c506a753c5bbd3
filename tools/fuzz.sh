#!/usr/bin/env bash
# Builds the fuzz configuration (clang, libFuzzer, address and undefined-behaviour sanitizers) in build-fuzz/
# (or $FUZZ_BUILD_DIR) and runs every target of tests/fuzz, as many at once as there are cores.
#
#   tools/fuzz.sh [--short] [--runs N] [--jobs N] [seconds-per-target] [target ...]
#
#   seconds-per-target   how long each target runs (default 60); --short is 20 s each, the CI run
#   --runs N             run each target for N executions instead (no time limit)
#   --jobs N             targets run at once (default: the number of cores)
#   target ...           only these (names as in tests/fuzz, e.g. profile or profile_fuzz)
#
# Each target first replays its seed corpus (tests/fuzz/corpus/<target>/), so a saved input that finds a
# fault again fails at once; then it mutates. Inputs it finds go to <build>/fuzz-work/<target>/corpus, never
# into the tree; a finding is written there as crash-*, leak-*, timeout-* or oom-*, with its log beside it.
# Prints one line per target (executions, coverage) and fails when any target found something.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

seconds=60
runs=
jobs=$(nproc)
targets=()
while [[ $# -gt 0 ]]; do
    case $1 in
    --short) seconds=20 ;;
    --runs) runs=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    [0-9]*) seconds=$1 ;;
    *) targets+=("${1%_fuzz}") ;;
    esac
    shift
done

"$root/tools/install-deps.sh"
build_dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVL_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build "$build_dir" --target vl_fuzzers

if [[ ${#targets[@]} -eq 0 ]]; then
    for binary in "$build_dir"/fuzz/*_fuzz; do
        targets+=("$(basename "$binary" _fuzz)")
    done
fi

work=$build_dir/fuzz-work
limit=(-max_total_time="$seconds")
[[ -n $runs ]] && limit=(-runs="$runs")
# File-heavy targets (ini files, packages, databases) keep their scratch folders in memory where there is room.
scratch_root=$work
[[ -d /dev/shm && -w /dev/shm ]] && scratch_root=/dev/shm/vlfuzz.$$
trap 'rm -rf "/dev/shm/vlfuzz.$$"' EXIT

run_target() {
    local name=$1 dir=$work/$1
    rm -rf "$dir" "$scratch_root/$name"
    mkdir -p "$dir/corpus" "$scratch_root/$name"
    local status=0
    (cd "$dir" && TMPDIR=$scratch_root/$name "$build_dir/fuzz/${name}_fuzz" "${limit[@]}" -timeout=25 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$dir/" \
        "$dir/corpus" "$root/tests/fuzz/corpus/$name" >"$dir/log" 2>&1) || status=$?
    echo "$status" >"$dir/status"
}

each="$seconds s"
[[ -n $runs ]] && each="$runs executions"
echo "Fuzzing ${#targets[@]} targets, $jobs at once, $each each"
running=0
for name in "${targets[@]}"; do
    [[ -x $build_dir/fuzz/${name}_fuzz ]] || { echo "no fuzz target $name" >&2; exit 2; }
    run_target "$name" &
    running=$((running + 1))
    if [[ $running -ge $jobs ]]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

failed=0
printf '%-18s %-8s %12s %8s %8s %10s\n' target result executions cov ft exec/s
for name in "${targets[@]}"; do
    dir=$work/$name
    status=$(cat "$dir/status")
    executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/log" | grep -o '[0-9]*$' || true)
    [[ -n $executions ]] || executions=$(grep -o '^#[0-9]*' "$dir/log" | tail -1 | tr -d '#' || true)
    cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$' || true)
    ft=$(grep -o 'ft: [0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$' || true)
    speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' || true)
    result=ok
    if [[ $status != 0 ]]; then
        result=FINDING
        failed=1
    fi
    printf '%-18s %-8s %12s %8s %8s %10s\n' "$name" "$result" "${executions:-?}" "${cov:-?}" "${ft:-?}" "${speed:-?}"
done
if [[ $failed != 0 ]]; then
    for name in "${targets[@]}"; do
        dir=$work/$name
        [[ $(cat "$dir/status") == 0 ]] && continue
        echo "== $name: $(grep -m1 -E 'property broken|ERROR: |runtime error|deadly signal' "$dir/log" || echo 'see log')"
        echo "   log: $dir/log"
        ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* 2>/dev/null | sed 's/^/   input: /' || true
    done
    exit 1
fi
