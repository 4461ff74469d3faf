#!/bin/bash
# A parameter sweep as a Slurm job array: every task writes its share of the decks and runs the
# simulation on those decks only. Submit it from the directory that holds DECK.dat and runs.csv
# (or give --chdir); the decks go into decks/, the simulation's output beside each deck.
#
#   sbatch sweep.sbatch                          # 8 tasks, each takes every 8th row
#   ROWS_PER_TASK=250 sbatch --array=1-8 sweep.sbatch   # task i takes rows 250(i-1)+1 .. 250i
#   ROWS_PER_TASK=250 sbatch --array=3,7 sweep.sbatch   # ... so that single blocks can be redone
#
# Every deck is the one a run of the whole table would write: the same number, name and bytes,
# whichever task writes it. Tasks write into one directory at the same time without waiting for
# each other. Each task keeps its own manifest, part-<task>.csv; concatenated without their
# header lines and sorted by number, they are the manifest of the whole table.
#
# The job reads (set them in the environment before sbatch, or edit the defaults below):
#   SERIESGEN      the tool                                    (seriesgen)
#   DECK           the template is $DECK.dat                   (DECK)
#   TABLE          the CSV of runs, its header naming the placeholders   (runs.csv)
#   DECKS_DIR      where the decks go                          (decks)
#   SIMULATE       the simulation, a command split on blanks, run as
#                  $SIMULATE decks/DECK001.dat > decks/DECK001.out                (./simulate)
#   ROWS_PER_TASK  when set, task i takes the block of rows 250(i-1)+1 .. 250i (for 250)
#                  instead of a share of every row; the array must then cover the table
#
#SBATCH --job-name=sweep
#SBATCH --array=1-8
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --time=01:00:00
#SBATCH --output=sweep-%A_%a.out
#SBATCH --error=sweep-%A_%a.err
set -euo pipefail

SERIESGEN=${SERIESGEN:-seriesgen}
DECK=${DECK:-DECK}
TABLE=${TABLE:-runs.csv}
DECKS_DIR=${DECKS_DIR:-decks}
SIMULATE=${SIMULATE:-./simulate}
ROWS_PER_TASK=${ROWS_PER_TASK:-}

task=${SLURM_ARRAY_TASK_ID:?submit this script with sbatch --array}
manifest=part-$task.csv

fail() {
  echo "task $task: $*" >&2
  exit 1
}

# scancel sends SIGTERM to every process of the task. seriesgen then removes the deck it was
# writing and ends, leaving its manifest listing exactly the decks that are whole; this trap runs
# once it has ended, says how, and keeps the task from simulating anything after that.
on_term() {
  echo "task $task: terminated; the running command ended with status $1" >&2
  exit 143
}
trap 'on_term $?' TERM

# Which rows this task writes, as seriesgen's option.
selection() {
  if [[ -n $ROWS_PER_TASK ]]; then
    [[ $ROWS_PER_TASK =~ ^[1-9][0-9]*$ ]] || fail "ROWS_PER_TASK must be a whole number, not '$ROWS_PER_TASK'"
    ((task >= 1)) || fail "with ROWS_PER_TASK the array's task ids start at 1"
    echo "--rows=$(((task - 1) * ROWS_PER_TASK + 1))-$((task * ROWS_PER_TASK))"
    return
  fi
  # A share is one of COUNT interleaved sets of rows. Only an array of consecutive ids
  # (1-8, 0-15%4) gives every share to one task; with gaps (1,3,7) rows would be left out
  # unnoticed, so such an array is refused.
  local first=${SLURM_ARRAY_TASK_MIN:?} last=${SLURM_ARRAY_TASK_MAX:?} count=${SLURM_ARRAY_TASK_COUNT:?}
  ((last - first + 1 == count)) ||
    fail "the array $first-$last has gaps ($count tasks); give it consecutive ids, or set ROWS_PER_TASK"
  echo "--shard=$((task - first + 1))/$count"
}

# The names of the decks in a manifest, one a line: its second column, without the header.
# A value in a later column may be quoted and hold line feeds, so lines are joined until their
# quotes balance before a record is read.
deck_names() {
  awk '
    function second_field(record,    i, c, field) {
      record = substr(record, index(record, ",") + 1)
      if (substr(record, 1, 1) != "\"") {
        c = index(record, ",")
        return c ? substr(record, 1, c - 1) : record
      }
      field = ""
      for (i = 2; i <= length(record); i++) {
        c = substr(record, i, 1)
        if (c == "\"") {
          if (substr(record, i + 1, 1) != "\"") break
          i++
        }
        field = field c
      }
      return field
    }
    {
      record = pending == "" ? $0 : pending "\n" $0
      copy = record
      if (gsub(/"/, "", copy) % 2) { pending = record; next }
      pending = ""
      if (++records > 1) print second_field(record)
    }' "$1"
}

simulate_decks() {
  local deck done=0 failed=0
  while IFS= read -r deck; do
    if $SIMULATE "$deck" >"${deck%.dat}.out"; then
      done=$((done + 1))
    else
      echo "task $task: the simulation of $deck failed" >&2
      failed=$((failed + 1))
    fi
  done < <(deck_names "$manifest")
  ((failed == 0)) || fail "$failed of $((done + failed)) simulations failed"
  echo "task $task: wrote and simulated $done decks"
}

main() {
  # Check the simulation before any deck is written, so that a typo fails at once.
  command -v "${SIMULATE%% *}" >/dev/null || fail "the simulation '$SIMULATE' is not found"
  mkdir -p "$DECKS_DIR"
  local rows
  rows=$(selection)
  # -E: the messages go into the task's .err file, the names of its decks into its .out file.
  "$SERIESGEN" -E -H "$rows" -m "$manifest" -o "$DECKS_DIR" "$DECK" "$TABLE"
  simulate_decks
}

main
