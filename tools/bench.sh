#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ (a Release build of its own, apart from the tests' build/) and runs
# every benchmark of bench/, each pinned to the same CPUs, printing their figures; then once more together
# every figure that has a target: the program's figure beside its anchor's, measured in the same run.
#   BENCH_CPUS=LIST   the CPUs every run is pinned to (taskset list; default: the machine's last four)
#   BENCH_ONLY="a b"  only these benchmarks (names in build-bench/bench/)
#   BENCH_RUNS=N      the whole set N times; the summary gives each figure's median and spread over them
# Arguments go to every benchmark. A benchmark that fails, or that cannot measure one of its figures, fails
# the command, and the summary names each missing figure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BENCH_BUILD_DIR:-$root/build-bench}
BUILD_DIR=$build_dir BUILD_TYPE=Release "$root/tools/build.sh"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cpus=${BENCH_CPUS:-$(($(nproc) > 4 ? $(nproc) - 4 : 0))-$(($(nproc) - 1))}
runs=${BENCH_RUNS:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
echo "pinned to CPUs $cpus; load before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((run = 1; run <= runs; run++)); do
    for bench in "$build_dir"/bench/*; do
        [[ -f "$bench" && -x "$bench" ]] || continue
        name=$(basename "$bench")
        [[ -z ${BENCH_ONLY:-} || " $BENCH_ONLY " == *" $name "* ]] || continue
        echo "== $name (run $run of $runs)"
        out="$work/$name.out"
        code=0
        taskset -c "$cpus" "$bench" "$@" 2>&1 | tee "$out.coloured" || code=$?
        sed 's/\x1b\[[0-9;]*m//g' "$out.coloured" >"$out" # Google Benchmark colours its table even into a pipe
        {
            grep -E '\((target|linear|anchor)|MISSING' "$out" | sed "s|^|$name: |" || true
            # Google Benchmark's mark of a run that could not measure.
            grep -E 'ERROR OCCURRED' "$out" | sed -E "s|^([^ ]+) +ERROR OCCURRED: *(.*)$|$name: \1  MISSING: \2|" || true
            if ((code != 0)); then echo "$name: MISSING: the benchmark failed (exit status $code)"; fi
        } >>"$work/run$run"
        if ((code != 0)) || grep -qE 'ERROR OCCURRED|MISSING' "$out"; then status=1; fi
    done
done
echo "load after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
if ((runs == 1)); then
    echo "== figures with a target, beside their anchors (this run)"
    cat "$work/run1"
else
    echo "== figures with a target, beside their anchors: each number's median [lowest-highest] over $runs runs"
    python3 - "$work" "$runs" <<'EOF'
import re, statistics, sys
work, runs = sys.argv[1], int(sys.argv[2])
number = re.compile(r"-?[0-9]+\.[0-9]+")
figures = {}  # the line with its measured numbers taken out -> the numbers of each run
missing = []
for run in range(1, runs + 1):
    for line in open(f"{work}/run{run}", encoding="utf-8"):
        line = line.rstrip("\n")
        if "MISSING" in line:
            missing.append(f"run {run}: {line}")
            continue
        head, _, target = line.rpartition("(")
        # Padding follows the width of the numbers: runs of blanks count as one.
        shape = re.sub(r"\s+", " ", number.sub("{}", head)).strip() + "   (" + target
        figures.setdefault(shape, []).append([float(n) for n in number.findall(head)])
for shape, measured in figures.items():
    spread = []
    for values in zip(*measured):
        spread.append(f"{statistics.median(values):.3g} [{min(values):.3g}-{max(values):.3g}]")
    print(shape.format(*spread) + f"   over {len(measured)} runs")
for line in missing:
    print(line)
EOF
fi
exit "$status"

