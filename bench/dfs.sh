#!/usr/bin/env bash
# Times W6 on a GlusterFS volume: W1's template and the first 2,000 values of its table, written
# with -p 'runs/{#}/INCAR', a directory a run, and with -p 'runs/{#/100}/{#}/INCAR', in buckets of
# 100, each with one writer thread and with eight. Starts a one-node volume with
# tests/dfs/gluster.sh (root, glusterfs-server, glusterfs-client), runs each sweep RUNS times, in
# turn and each into a fresh directory on the volume, prints the median wall seconds and the
# ratio of eight threads to one, and stops the volume again.
#
# Usage: bench/dfs.sh [RUNS] [BINARY]   (defaults: 5, a release build in build-bench)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd -P)
readonly ROOT
readonly BUILD=$ROOT/build-bench
readonly RUNS=${1:-5}
readonly ROWS=2000
readonly STATE=$BUILD/dfs-state
readonly PATTERNS=('runs/{#}/INCAR' 'runs/{#/100}/{#}/INCAR')
readonly JOBS=(1 8)

build() {
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DSERIESGEN_TESTS=OFF >/dev/null
  cmake --build "$BUILD" --target seriesgen >/dev/null
}

# W1's inputs, written by bench/run itself, its table cut to ROWS values.
write_inputs() {
  python3 - "$ROOT/bench/run" "$1" <<'EOF'
import importlib.machinery, importlib.util, sys
loader = importlib.machinery.SourceFileLoader("bench_run", sys.argv[1])
bench = importlib.util.module_from_spec(importlib.util.spec_from_loader("bench_run", loader))
loader.exec_module(bench)
bench.write_w1(sys.argv[2])
EOF
  head -n $((ROWS + 1)) "$1/LIST" >"$1/LIST.part"
  mv "$1/LIST.part" "$1/LIST"
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

main() {
  local tool=${2:-$BUILD/seriesgen} start _
  [[ -n ${2:-} ]] || build
  tool=$(readlink -f "$tool")
  INPUTS=$(mktemp -d)
  trap '"$ROOT/tests/dfs/gluster.sh" stop "$STATE"; rm -rf "$INPUTS"' EXIT
  write_inputs "$INPUTS"
  "$ROOT/tests/dfs/gluster.sh" start "$STATE" >/dev/null
  local pattern jobs median_of=()
  declare -A times
  for _ in $(seq "$RUNS"); do
    for pattern in "${PATTERNS[@]}"; do
      for jobs in "${JOBS[@]}"; do
        rm -rf "$STATE/mnt/w6"
        mkdir "$STATE/mnt/w6"
        start=$EPOCHREALTIME
        (cd "$STATE/mnt/w6" &&
          "$tool" -j "$jobs" -p "$pattern" "$INPUTS/DECK" XX "$INPUTS/LIST" >/dev/null)
        times[$pattern,$jobs]+="$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }') "
      done
    done
  done
  for pattern in "${PATTERNS[@]}"; do
    median_of=()
    for jobs in "${JOBS[@]}"; do
      median_of+=("$(printf '%s\n' ${times[$pattern,$jobs]} | median)")
      echo "W6 on GlusterFS ($ROWS rows, -p '$pattern', -j $jobs): median ${median_of[-1]} s of $RUNS runs (${times[$pattern,$jobs]% })"
    done
    echo "  -j ${JOBS[1]} / -j ${JOBS[0]}: $(awk -v a="${median_of[1]}" -v b="${median_of[0]}" 'BEGIN { printf "%.2f", a / b }')"
  done
}

main "$@"
