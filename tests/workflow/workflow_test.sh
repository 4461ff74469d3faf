#!/usr/bin/env bash
# Runs the Snakemake workflow of examples/snakemake on copies of it and checks which simulations
# run again after an edit of runs.csv.
#
#   workflow_test.sh SERIESGEN SOURCE_DIR
#
# SERIESGEN_TOOL, when set, is the path of the seriesgen to run instead of SERIESGEN; SNAKEMAKE,
# when set, the Snakemake to run instead of the one on the PATH.
#
# A simulation that runs again rewrites its result, so the results whose time moved between two
# runs are the simulations Snakemake ran. Snakemake 7 spares a job whose input is newer than its
# output but whose SHA-256 is the one recorded when the job last ran, for inputs under 100000
# bytes only; the example's decks are that small, so the cases that show what -C itself keeps
# pad the template beyond that size.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 SERIESGEN SOURCE_DIR" >&2
  exit 2
fi
tool=${SERIESGEN_TOOL:-$1}
example=$2/examples/snakemake
if [ ! -x "$tool" ] || [ -d "$tool" ]; then
  echo "FAIL: $tool is no program" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The Snakefile runs `seriesgen` from the PATH, as it does for a user who installed it.
mkdir "$work/bin"
ln -s "$(realpath "$tool")" "$work/bin/seriesgen"
export PATH="$work/bin:$PATH"
# Snakemake keeps a cache under the user's cache directory, which may not be writable here.
export XDG_CACHE_HOME="$work/cache"

snakemake=${SNAKEMAKE:-snakemake}
failures=0
n=0

# Runs Snakemake in DIR with -C on or off, deciding by time alone or by its default triggers;
# prints its log and fails when it fails.
snakemake_in() {
  local dir=$1 compare=$2 triggers=$3 log=$4
  local options=(--cores 2 --config "compare=$compare")
  [ "$triggers" = default ] || options+=(--rerun-triggers "$triggers")
  if ! (cd "$dir" && "$snakemake" "${options[@]}") >"$log" 2>&1; then
    echo "snakemake failed in $dir; its output:" >&2
    cat "$log" >&2
    return 1
  fi
}

# Each result's name and modification time, to the nanosecond.
result_times() {
  (cd "$1/results" 2>/dev/null && stat -c '%n %y' -- *.out) | sort || true
}

# The decks whose result is new or has another time in AFTER than in BEFORE, on one line.
ran_between() {
  comm -13 "$1" "$2" | cut -d' ' -f1 | sed 's/\.out$//' | paste -sd' ' -
}

# A case: its name, the template's size (small as shipped, or large: beyond Snakemake's
# checksum), compare (1: seriesgen -C, 0: without it), Snakemake's rerun triggers, the edit of
# runs.csv, and the decks that must run again after it.
all6="DECK001 DECK002 DECK003 DECK004 DECK005 DECK006"
cases=(
  "example as shipped|small|1|mtime|change row 3|DECK003"
  "large decks with -C|large|1|mtime|change row 3|DECK003"
  "large decks without -C|large|0|mtime|change row 3|$all6"
  "small decks without -C, spared by Snakemake's checksum|small|0|mtime|change row 3|DECK003"
  "large decks with -C, Snakemake's default triggers|large|1|default|change row 3|DECK003"
  "a row added|small|1|mtime|add a row|DECK007"
)

# The example's deck reads as meant only where no placeholder stands inside a longer word, as
# each line's first occurrence is replaced wherever it stands.
IFS=, read -r -a placeholders <"$example/runs.csv"
for placeholder in "${placeholders[@]}"; do
  if grep -nE "[[:alnum:]_]${placeholder}|${placeholder}[[:alnum:]_]" "$example/DECK.dat" >&2; then
    echo "FAIL: $placeholder stands inside a longer word of $example/DECK.dat" >&2
    failures=$((failures + 1))
  fi
done

for entry in "${cases[@]}"; do
  IFS='|' read -r name size compare triggers edit expected <<<"$entry"
  dir="$work/case$((++n))"
  mkdir "$dir"
  cp "$example/Snakefile" "$example/runs.csv" "$example/DECK.dat" "$dir/"
  if [ "$size" = large ]; then
    { printf '* '; head -c 100000 /dev/zero | tr '\0' '='; echo; } >>"$dir/DECK.dat"
  fi

  if ! snakemake_in "$dir" "$compare" "$triggers" "$dir/first.log"; then
    failures=$((failures + 1))
    continue
  fi
  result_times "$dir" >"$dir/first.times"
  got=$(ran_between /dev/null "$dir/first.times")
  if [ "$got" != "$all6" ]; then
    echo "FAIL: $name: the first run ran [$got], not [$all6]" >&2
    failures=$((failures + 1))
    continue
  fi

  # A second apart, so that what the next run rewrites is newer than what this one wrote even
  # where file times count whole seconds.
  sleep 1
  case $edit in
    "change row 3") sed -i 's/^350,1\.0$/375,1.0/' "$dir/runs.csv" ;;
    "add a row") echo "450,1.0" >>"$dir/runs.csv" ;;
  esac
  if cmp -s "$example/runs.csv" "$dir/runs.csv"; then
    echo "FAIL: $name: \"$edit\" left runs.csv as it was" >&2
    failures=$((failures + 1))
    continue
  fi

  if ! snakemake_in "$dir" "$compare" "$triggers" "$dir/second.log"; then
    failures=$((failures + 1))
    continue
  fi
  result_times "$dir" >"$dir/second.times"
  got=$(ran_between "$dir/first.times" "$dir/second.times")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $name: after \"$edit\" the simulations of [$got] ran, not [$expected]" >&2
    echo "snakemake's output:" >&2
    cat "$dir/second.log" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name: after \"$edit\" ran [$got]"
  fi
done

[ "$failures" -eq 0 ]
