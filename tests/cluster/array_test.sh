#!/usr/bin/env bash
# The example job array on a real cluster: a 2,000-row sweep written by 8 tasks, by shares
# (--shard) and by blocks of 250 rows (--rows), must give the decks and the manifest of one run
# of the whole table, byte for byte, with no task waiting for another; and a task cancelled
# while its table is still arriving must leave a manifest of exactly its whole decks and leave
# the other tasks' files alone.
#
#   array_test.sh TOOL SOURCE_DIR WORK_DIR
#
# SLURM_CONF names the cluster (tests/cluster/slurm.sh starts one); SERIESGEN_TOOL, when set,
# is the tool instead of TOOL.
set -euo pipefail

readonly ROWS=2000 TASKS=8 BLOCK=250
readonly JOB_TIMEOUT=300 # seconds for an array to end
TOOL=${SERIESGEN_TOOL:-${1:?usage: array_test.sh TOOL SOURCE_DIR WORK_DIR}}
readonly SCRIPT=${2:?}/examples/slurm/sweep.sbatch
readonly WORK=${3:?}
failures=0

note_failure() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The job runs the tool from another directory, so its path must be absolute.
absolute_tool() {
  [[ $TOOL == /* ]] || TOOL=$PWD/$TOOL
  [[ -x $TOOL ]] || { echo "array_test.sh: $TOOL is not an executable" >&2; exit 1; }
}

# A template with two placeholders, and a table whose header names them. A comment line and an
# empty line in the middle use no number, so a task that counted lines instead of rows would
# number its decks wrongly; some values are quoted and hold a comma, as the manifest must
# quote them again.
make_sweep() {
  mkdir -p "$WORK/input"
  printf '# a stand-in deck\nTEMPERATURE TEMP kelvin\nPRESSURE PRES bar\nTITLE run at TEMP and PRES\n' \
    >"$WORK/input/DECK.dat"
  awk -v rows="$ROWS" 'BEGIN {
    print "TEMP,PRES"
    for (i = 1; i <= rows; i++) {
      if (i == 700) { print "; the second half of the range"; print "" }
      if (i % 97 == 0) printf "%d,\"%d.5,%d\"\n", 250 + i, i % 13, i
      else printf "%d,%d.%d\n", 250 + i, i % 40, i % 7
    }
  }' >"$WORK/input/runs.csv"
}

# One run of the whole table: the decks and the manifest every array must give.
reference_run() {
  mkdir -p "$WORK/whole/decks"
  (cd "$WORK/whole" && "$TOOL" -H -m whole.csv -o decks "$WORK/input/DECK" "$WORK/input/runs.csv" >whole.log)
}

# The settings the job script reads, for a job submitted into DIR.
export_job_settings() {
  export SERIESGEN=$TOOL DECK=$WORK/input/DECK TABLE=${1:-$WORK/input/runs.csv}
  export SIMULATE=cksum # the stand-in simulation: a checksum of each deck beside it
}

# Submits the job script as an array into DIR and waits for it; ARRAY is sbatch's --array.
# Returns sbatch's status, which is non-zero when any task failed.
run_array() {
  local dir=$1 array=$2 status=0
  mkdir -p "$dir"
  timeout "$JOB_TIMEOUT" sbatch --wait --array="$array" --chdir="$dir" \
    --output="$dir/task-%a.out" --error="$dir/task-%a.err" "$SCRIPT" >"$dir/sbatch.out" 2>&1 ||
    status=$?
  if ((status == 124)); then
    echo "the array did not end in ${JOB_TIMEOUT}s; cancelling it" >&2
    scancel "$(job_id "$dir")" || true
  fi
  return "$status"
}

# The job id in the record of sbatch's output in DIR (sbatch.out unless named).
job_id() {
  sed -n 's/^Submitted batch job \([0-9]*\).*/\1/p' "$1/${2:-sbatch.out}"
}

show_task_files() {
  local dir=$1 file
  echo "--- sbatch: $(cat "$dir/sbatch.out")" >&2
  for file in "$dir"/task-*.out "$dir"/task-*.err; do
    [[ -e $file ]] || continue
    echo "--- $file (last lines):" >&2
    tail -n 5 "$file" >&2
  done
}

# The rows of the task manifests in DIR, headers dropped, in order of number.
merged_manifest() {
  local part
  for part in "$1"/part-*.csv; do tail -n +2 "$part"; done | sort -t, -k1,1n
}

check_tasks_ended_well() {
  local dir=$1 task
  for task in $(seq "$TASKS"); do
    grep -q "^task $task: wrote and simulated [0-9]* decks$" "$dir/task-$task.out" 2>/dev/null ||
      note_failure "$dir: task $task did not end with its closing line"
  done
  if grep -l 'waiting for another run' "$dir"/task-*.err >/dev/null 2>&1; then
    note_failure "$dir: a task waited for another: $(grep -l 'waiting for another run' "$dir"/task-*.err | tr '\n' ' ')"
  fi
}

check_decks() {
  local dir=$1 deck missing
  if ! diff -r -x '*.out' "$WORK/whole/decks" "$dir/decks" >"$dir/decks.diff" 2>&1; then
    note_failure "$dir: the decks differ from the whole run's:"
    head -n 20 "$dir/decks.diff" >&2
  fi
  missing=0
  for deck in "$dir"/decks/*.dat; do
    [[ -s ${deck%.dat}.out ]] || missing=$((missing + 1))
  done
  ((missing == 0)) || note_failure "$dir: $missing decks have no simulation output"
}

check_manifest() {
  local dir=$1
  if ! diff <(tail -n +2 "$WORK/whole/whole.csv") <(merged_manifest "$dir") >"$dir/manifest.diff"; then
    note_failure "$dir: the merged manifests differ from the whole run's (< whole, > merged):"
    head -n 20 "$dir/manifest.diff" >&2
  fi
}

# One array into a fresh DIR, then every check of it.
sweep_by_array() {
  local dir=$1 status=0 before=$failures
  rm -rf "$dir"
  run_array "$dir" "1-$TASKS" || status=$?
  ((status == 0)) || note_failure "$dir: sbatch --wait ended with status $status"
  check_tasks_ended_well "$dir"
  check_decks "$dir"
  check_manifest "$dir"
  ((failures == before)) || show_task_files "$dir"
}

# Polls (bounded) until COMMAND succeeds.
wait_until() {
  local seconds=$1 deadline
  shift
  deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

job_gone() {
  [[ -z $(squeue -h -j "$1" -o %T 2>/dev/null) ]]
}

# The slow task has written the 40 decks it has rows for, or has ended without them.
first_decks_or_end() {
  [[ -s $1/decks/DECK040.dat ]] || job_gone "$2"
}

# Every file of DIR but those of task 1 (decks 1-250 with their outputs, its manifest and
# its job files), with a checksum and the modification time of each.
other_tasks_files() {
  (cd "$1" && find . -type f ! -name 'task-1.*' ! -name part-1.csv ! -name 'sbatch*.out' \
    ! -regex '\./decks/DECK\(00[1-9]\|0[1-9][0-9]\|1[0-9][0-9]\|2[0-4][0-9]\|250\)\..*' \
    -printf '%p %T@\n' -exec sha256sum {} + | sort)
}

# The cancelled task's manifest against the whole run's: each row must be the whole run's row
# of that number, its deck the whole run's bytes, every deck of task 1 on disk must be listed,
# and none may have been simulated after the cancel.
check_cancelled_manifest() {
  local dir=$1 part=$1/part-1.csv listed present number name deck
  mapfile -t listed < <(tail -n +2 "$part" | cut -d, -f1)
  ((${#listed[@]} > 0)) || note_failure "$dir: the cancelled task's manifest lists no deck"
  diff <(tail -n +2 "$part") \
    <(awk -F, 'NR == FNR { wanted[$1]; next } FNR > 1 && $1 in wanted' "$part" "$WORK/whole/whole.csv") \
    >/dev/null || note_failure "$dir: the cancelled task's manifest holds rows the whole run has not"
  while IFS=, read -r number name _; do
    cmp -s "$dir/$name" "$WORK/whole/$name" || note_failure "$dir: $name is listed but not whole"
  done < <(tail -n +2 "$part")
  present=()
  for number in $(seq "$BLOCK"); do
    deck=$(printf '%s/decks/DECK%03d' "$dir" "$number")
    [[ -e $deck.out ]] && note_failure "$dir: $deck.dat was simulated after the cancel"
    [[ -e $deck.dat ]] && present+=("$number")
  done
  [[ ${present[*]} == "${listed[*]}" ]] ||
    note_failure "$dir: the decks on disk (${present[*]}) are not those the manifest lists (${listed[*]})"
}

# Task 1 of the blocks is cancelled while its table is still arriving through a FIFO; the
# other blocks were written before. seriesgen must end by the signal with its manifest listing
# exactly the decks that are whole, and nothing of the other tasks may change.
cancelled_task() {
  local dir=$WORK/cancelled writer id before_files before=$failures
  rm -rf "$dir"
  mkdir -p "$dir"
  export ROWS_PER_TASK=$BLOCK
  run_array "$dir" "2-$TASKS" || note_failure "$dir: the tasks before the cancelled one failed"
  before_files=$(other_tasks_files "$dir")
  mkfifo "$dir/slow.csv"
  # The header and 40 rows, then nothing: the task writes those and waits for more.
  (head -n 41 "$WORK/input/runs.csv" && exec sleep "$JOB_TIMEOUT") >"$dir/slow.csv" &
  writer=$!
  export_job_settings "$dir/slow.csv"
  sbatch --array=1 --chdir="$dir" --output="$dir/task-%a.out" --error="$dir/task-%a.err" \
    "$SCRIPT" >"$dir/sbatch-1.out"
  id=$(job_id "$dir" sbatch-1.out)
  wait_until 60 first_decks_or_end "$dir" "$id" || true
  if [[ -s $dir/decks/DECK040.dat ]]; then
    scancel "$id"
    wait_until 60 job_gone "$id" || note_failure "$dir: the cancelled job $id did not end in 60 s"
  else
    note_failure "$dir: the slow task wrote no deck in 60 s"
    scancel "$id" || true
  fi
  kill "$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
  export_job_settings
  grep -q 'terminated; the running command ended with status 143' "$dir/task-1.err" ||
    note_failure "$dir: seriesgen did not end by SIGTERM"
  check_cancelled_manifest "$dir"
  [[ $before_files == "$(other_tasks_files "$dir")" ]] ||
    note_failure "$dir: files of the other tasks changed"
  ((failures == before)) || show_task_files "$dir"
}

main() {
  [[ -n ${SLURM_CONF:-} ]] || { echo "array_test.sh: SLURM_CONF is not set" >&2; exit 1; }
  absolute_tool
  rm -rf "$WORK"
  mkdir -p "$WORK"
  make_sweep
  reference_run
  export_job_settings
  unset ROWS_PER_TASK
  sweep_by_array "$WORK/shards"
  export ROWS_PER_TASK=$BLOCK
  sweep_by_array "$WORK/blocks"
  cancelled_task
  if ((failures > 0)); then
    echo "array_test.sh: $failures checks failed" >&2
    exit 1
  fi
  echo "array_test.sh: all checks passed"
}

main "$@"
