#!/usr/bin/env bash
# The tool on a distributed file system: each sweep written on the volume must be, byte for
# byte, the sweep the same run writes on local disk (contents, modes, links, the names printed),
# a run with -C over it must leave every file and directory as it was, times included, and a run
# interrupted at random must leave only whole rows, each listed in its manifest.
#
#   dfs_test.sh TOOL SOURCE_DIR MOUNT WORK_DIR
#
# MOUNT is the volume (tests/dfs/gluster.sh mounts one); the inputs and the local runs go into
# WORK_DIR, on local disk. SERIESGEN_TOOL, when set, is the tool instead of TOOL.
set -euo pipefail

TOOL=${SERIESGEN_TOOL:-${1:?usage: dfs_test.sh TOOL SOURCE_DIR MOUNT WORK_DIR}}
readonly EXAMPLES=${2:?}/examples
readonly MOUNT=${3:?}
readonly WORK=${4:?}
readonly INPUT=$WORK/input
readonly ROWS=2000
readonly INTERRUPTIONS=4 # runs of each interrupted sweep
# The options of every run on the volume: eight writer threads, against the local runs' one.
JOBS_OPTIONS=(-j 8)
failures=0

note_failure() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The tool runs from the sweep's directory, so its path must be absolute.
absolute_tool() {
  [[ $TOOL == /* ]] || TOOL=$PWD/$TOOL
  [[ -x $TOOL ]] || { echo "dfs_test.sh: $TOOL is not an executable" >&2; exit 1; }
}

# The example template (CRLF, a long line) with a table of ROWS temperatures and comments; a
# VASP-like INCAR with a table of cut-offs; and a template tree of a deck, an executable job
# script, a file copied as it is, a pseudopotential linked to, and a link of the tree's own,
# with a table of two columns.
make_inputs() {
  mkdir -p "$INPUT/case/pp"
  cp "$EXAMPLES/sweep.dat" "$INPUT/sweep.dat"
  awk -v rows="$ROWS" 'BEGIN {
    print "; plate temperatures"
    for (i = 1; i <= rows; i++) { if (i == 900) print "; the second half"; print 250 + i / 4 }
  }' >"$INPUT/temperatures.txt"
  printf 'SYSTEM = sweep CUTOFF\nENCUT = CUTOFF\nISMEAR = 0\n' >"$INPUT/INCAR"
  seq 200 5 $((200 + 5 * (ROWS - 1))) >"$INPUT/cutoffs.txt"
  printf 'ENCUT = CUTOFF\nMESH = KP\n' >"$INPUT/case/INCAR"
  printf '#!/bin/sh\n#SBATCH --job-name=CUTOFF\nexec vasp > out.CUTOFF\n' >"$INPUT/case/job.sh"
  chmod 755 "$INPUT/case/job.sh"
  head -c 65536 /dev/urandom >"$INPUT/case/POSCAR"
  printf 'a pseudopotential, CUTOFF kept as it is\n' >"$INPUT/case/pp/Si.UPF"
  ln -s pp/Si.UPF "$INPUT/case/POTCAR"
  awk 'BEGIN { print "CUTOFF,KP"; for (i = 1; i <= 500; i++) print 300 + i "," 2 + i % 7 }' \
    >"$INPUT/sweep.csv"
}

# The arguments of sweep NAME, into ARGS. Every input is named by its absolute path, so that a
# link to the tree's file is the same text on either side.
sweep_arguments() {
  case $1 in
    decks) ARGS=(-m manifest.csv -o . "$INPUT/sweep" TEMP "$INPUT/temperatures.txt") ;;
    dirs) ARGS=(-x '' -m manifest.csv -p 'runs/{#}/INCAR' "$INPUT/INCAR" CUTOFF "$INPUT/cutoffs.txt") ;;
    buckets)
      ARGS=(-x '' -m manifest.csv -p 'runs/{#/100}/{#}/INCAR' "$INPUT/INCAR" CUTOFF
        "$INPUT/cutoffs.txt")
      ;;
    tree)
      ARGS=(-T -H --copy POSCAR --link 'pp/*' -m manifest.csv -p 'runs/{#}/' "$INPUT/case"
        "$INPUT/sweep.csv")
      ;;
  esac
}

# Runs sweep NAME in DIR with the extra OPTIONS, its standard output and error into DIR.out and
# DIR.err beside DIR; returns the tool's status.
run_sweep() {
  local name=$1 dir=$2
  shift 2
  sweep_arguments "$name"
  mkdir -p "$dir"
  (cd "$dir" && exec "$TOOL" "$@" "${ARGS[@]}" >"$dir.out" 2>"$dir.err")
}

# What a tree holds, but for the bytes of its files: each entry's type and permission bits,
# each file's size and each link's target.
listing() {
  (cd "$1" && find . \( -type f -printf '%P file %m %s\n' \) -o \( -type l -printf '%P link %l\n' \) \
    -o -printf '%P %y %m\n' | sort)
}

# Every entry's modification and change time.
times_of() {
  (cd "$1" && find . -printf '%P %T@ %C@\n' | sort)
}

same_tree() {
  local local_dir=$1 volume_dir=$2 what=$3
  if ! diff <(listing "$local_dir") <(listing "$volume_dir") >"$volume_dir.listing.diff"; then
    note_failure "$what: the entries differ from the local run's (< local, > volume):"
    head -n 20 "$volume_dir.listing.diff" >&2
  elif ! diff -r --no-dereference "$local_dir" "$volume_dir" >"$volume_dir.diff" 2>&1; then
    note_failure "$what: the files differ from the local run's:"
    head -n 20 "$volume_dir.diff" >&2
  fi
}

show_errors() {
  [[ -s $1.err ]] && { echo "--- $1.err:" >&2; head -n 10 "$1.err" >&2; }
  return 0
}

# Sweep NAME on local disk and on the volume: the same files and the same names printed; then
# with -C on the volume again: nothing written, not a time changed.
compare_sweep() {
  local name=$1 local_dir=$WORK/local/$1 volume_dir=$MOUNT/$1 status=0 before
  rm -rf "$local_dir" "$volume_dir"
  run_sweep "$name" "$local_dir" || { note_failure "$name: the local run ended with $?"; show_errors "$local_dir"; }
  run_sweep "$name" "$volume_dir" "${JOBS_OPTIONS[@]}" || status=$?
  if ((status != 0)); then
    note_failure "$name: the run on the volume ended with $status"
    show_errors "$volume_dir"
    return
  fi
  same_tree "$local_dir" "$volume_dir" "$name"
  cmp -s "$local_dir.out" "$volume_dir.out" ||
    note_failure "$name: the names printed differ from the local run's"
  before=$(times_of "$volume_dir")
  run_sweep "$name" "$volume_dir" -C "${JOBS_OPTIONS[@]}" || status=$?
  if ((status != 0)); then
    note_failure "$name: -C on the volume ended with $status"
    show_errors "$volume_dir"
  fi
  [[ $before == "$(times_of "$volume_dir")" ]] ||
    note_failure "$name: -C over an unchanged sweep changed times: $(diff <(echo "$before") <(times_of "$volume_dir") | head -n 6)"
  same_tree "$local_dir" "$volume_dir" "$name with -C"
}

# The rows of a sweep that are there: each deck of a sweep of decks, each row's directory of a
# tree; none where the run was interrupted before it made runs.
rows_present() {
  local name=$1 dir=$2
  [[ -d $dir/runs ]] || return 0
  if [[ $name == tree ]]; then
    (cd "$dir" && find runs -mindepth 1 -maxdepth 1 | sort)
  else
    (cd "$dir" && find runs -type f | sort)
  fi
}

# A row is whole when it holds exactly what the local run wrote for it.
row_whole() {
  local local_dir=$1 volume_dir=$2 row=$3
  if [[ -d $local_dir/$row ]]; then
    [[ $(listing "$local_dir/$row") == "$(listing "$volume_dir/$row")" ]] &&
      diff -r --no-dereference "$local_dir/$row" "$volume_dir/$row" >/dev/null 2>&1
  else
    cmp -s "$local_dir/$row" "$volume_dir/$row"
  fi
}

# The rows an interrupted run's manifest lists (none where it was cut short before the
# manifest was made), by name.
rows_listed() {
  [[ -e $1/manifest.csv ]] || return 0
  tail -n +2 "$1/manifest.csv" | cut -d, -f2 | sort
}

# The interrupted run's manifest must hold the local run's rows of its numbers, and list exactly
# the rows on the volume, each of them whole; no file or directory may stand that the local run
# has not, nor an empty directory.
check_interrupted() {
  local name=$1 local_dir=$2 volume_dir=$3 row present strays
  if [[ -e $volume_dir/manifest.csv ]] && ! diff <(tail -n +2 "$volume_dir/manifest.csv") \
    <(awk -F, 'NR == FNR { wanted[$1]; next } FNR > 1 && $1 in wanted' "$volume_dir/manifest.csv" \
      "$local_dir/manifest.csv") >/dev/null; then
    note_failure "$volume_dir: the manifest holds rows the local run has not"
  fi
  present=$(rows_present "$name" "$volume_dir")
  [[ $present == "$(rows_listed "$volume_dir")" ]] ||
    note_failure "$volume_dir: the rows there are not those the manifest lists: $(diff \
      <(echo "$present") <(rows_listed "$volume_dir") | head -n 6 | tr '\n' ' ')"
  for row in $present; do
    row_whole "$local_dir" "$volume_dir" "$row" || note_failure "$volume_dir: $row is not whole"
  done
  strays=$(comm -13 <(cd "$local_dir" && find . | sort) <(cd "$volume_dir" && find . | sort))
  [[ -z $strays ]] ||
    note_failure "$volume_dir: entries stand that the local run has not: $(head -n 5 <<<"$strays" | tr '\n' ' ')"
  [[ -z $(find "$volume_dir" -mindepth 1 -type d -empty) ]] ||
    note_failure "$volume_dir: empty directories are left: $(find "$volume_dir" -type d -empty | head -n 3)"
}

# Waits (bounded) until the job PID is the tool, so that the signal is not sent to the shell
# before it, which ignores it.
started() {
  local binary _
  binary=$(readlink -f "$TOOL")
  for _ in $(seq 1000); do
    [[ $(readlink "/proc/$1/exe" 2>/dev/null) == "$binary" ]] && return 0
    sleep 0.001
  done
}

# Sweep NAME on the volume, sent SIGINT after a random 5 to 500 ms. The tool keeps an ignored
# SIGINT ignored, as a background job of a script has it, so the signal is restored first.
interrupt_sweep() {
  local name=$1 local_dir=$WORK/local/$1 volume_dir pid status round delay
  for round in $(seq "$INTERRUPTIONS"); do
    volume_dir=$MOUNT/$name-interrupted-$round
    rm -rf "$volume_dir"
    mkdir -p "$volume_dir"
    sweep_arguments "$name"
    (cd "$volume_dir" &&
      exec env --default-signal=INT "$TOOL" "${JOBS_OPTIONS[@]}" "${ARGS[@]}" \
        >"$volume_dir.out" 2>"$volume_dir.err") &
    pid=$!
    started "$pid"
    delay=$((5 + RANDOM % 496))
    sleep "$(printf '0.%03d' "$delay")"
    kill -INT "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    echo "$name: interrupted after ${delay} ms, status $status, $(rows_listed "$volume_dir" | wc -l) rows listed"
    ((status == 130 || status == 0)) ||
      { note_failure "$volume_dir: the interrupted run ended with $status"; show_errors "$volume_dir"; }
    check_interrupted "$name" "$local_dir" "$volume_dir"
  done
}

main() {
  absolute_tool
  [[ -d $MOUNT ]] || { echo "dfs_test.sh: $MOUNT is no directory" >&2; exit 1; }
  umask 022
  rm -rf "$WORK"
  mkdir -p "$WORK/local"
  make_inputs
  local name
  for name in decks dirs buckets tree; do compare_sweep "$name"; done
  for name in dirs tree; do interrupt_sweep "$name"; done
  if ((failures > 0)); then
    echo "dfs_test.sh: $failures checks failed" >&2
    exit 1
  fi
  echo "dfs_test.sh: all checks passed"
}

main "$@"
