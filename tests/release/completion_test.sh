#!/usr/bin/env bash
# Sources the bash completion in a non-interactive bash and checks what it offers for a few
# command lines, and the fish completion in fish, where it is installed (else it is left out,
# saying so); checks that the zsh completion parses and loads, where zsh is installed.
#   completion_test.sh SRCDIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir decks data
touch DECK.dat runs.csv data.csv RUN.inp box.inpx.inp decks/CASE.dat

# shellcheck source=/dev/null
source "$src/completions/seriesgen.bash"

failed=0
# expect "WORDS" "OFFERED": the command line, the word being completed last, and what is offered,
# sorted, one a line joined by spaces.
expect() {
  local line=$1 wanted=$2
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _seriesgen || true
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
  if [[ $got != "$wanted" ]]; then
    echo "for '$line': offered '$got', not '$wanted'" >&2
    failed=1
  fi
}

expect "seriesgen --sh" "--shard"
expect "seriesgen --print" "--print-table"
expect "seriesgen -H" "-H"
expect "seriesgen --dr" "--dry-run"
expect "seriesgen -d " "' ' ';' , tab"
expect "seriesgen -d t" "tab"
expect "seriesgen --delimiter = " "' ' ';' , tab"
expect "seriesgen -o d" "data decks"
expect "seriesgen -o de" "decks"
# BaseName names the template without its extension, which -x gives, wherever it stands.
expect "seriesgen DE" "DECK"
expect "seriesgen -H -o decks DE" "DECK"
expect "seriesgen -Hn D" "DECK"
expect "seriesgen -Cm m.csv DE" "DECK"
expect "seriesgen -- DE" "DECK"
expect "seriesgen decks/" "decks/CASE"
expect "seriesgen -x inp R" "RUN"
expect "seriesgen -x inp bo" "box.inpx"
expect "seriesgen -xinp R" "RUN"
expect "seriesgen --extension = inp R" "RUN"
expect "seriesgen -x '' D" "DECK.dat"
expect "seriesgen -T -p x de" "decks"
expect "seriesgen -Cm r" "runs.csv"
expect "seriesgen DECK XX r" "runs.csv"
expect "seriesgen --str" "--strict"
expect "seriesgen --ch" "--changed"
expect "seriesgen --wh" "--where"
expect "seriesgen --jo" "--jobs"
expect "seriesgen -j 8 DE" "DECK"
expect "seriesgen -j8 DE" "DECK"
expect "seriesgen -e T=1 --where 1 DE" "DECK"
expect "seriesgen -E" "-E"
expect "seriesgen -m r" "runs.csv"
expect "seriesgen -x " ""
expect "seriesgen -H DECK r" "runs.csv"
[[ $(complete -p seriesgen) == "complete -F _seriesgen seriesgen" ]] || {
  echo "seriesgen is not completed by _seriesgen" >&2
  failed=1
}

# expect_fish "WORDS" "OFFERED": as expect, in fish, which offers a directory with its slash.
expect_fish() {
  local line=$1 wanted=$2 got
  got=$(fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
    "$src/completions/seriesgen.fish" "$line" | cut -f1 | sort | paste -sd ' ')
  if [[ $got != "$wanted" ]]; then
    echo "fish, for '$line': offered '$got', not '$wanted'" >&2
    failed=1
  fi
}

if command -v fish >/dev/null; then
  expect_fish "seriesgen --sh" "--shard"
  expect_fish "seriesgen --str" "--strict"
  expect_fish "seriesgen --ch" "--changed"
  expect_fish "seriesgen --wh" "--where"
  expect_fish "seriesgen --jo" "--jobs"
  expect_fish "seriesgen -j 8 DE" "DECK"
  expect_fish "seriesgen -e T=1 --where 1 DE" "DECK"
  expect_fish "seriesgen -d t" "tab"
  expect_fish "seriesgen -o de" "decks/"
  expect_fish "seriesgen -m da" "data.csv data/"
  expect_fish "seriesgen DE" "DECK"
  expect_fish "seriesgen -H -o decks DE" "DECK"
  expect_fish "seriesgen -Hn DE" "DECK"
  expect_fish "seriesgen -Cm m.csv DE" "DECK"
  expect_fish "seriesgen -- DE" "DECK"
  expect_fish "seriesgen decks/" "decks/CASE"
  expect_fish "seriesgen -x inp RU" "RUN"
  expect_fish "seriesgen -x inp bo" "box.inpx"
  expect_fish "seriesgen -xinp RU" "RUN"
  expect_fish "seriesgen --extension=inp RU" "RUN"
  expect_fish "seriesgen -x '' DE" "DECK.dat"
  expect_fish "seriesgen -T -p x de" "decks/"
  expect_fish "seriesgen -Cm da" "data.csv data/"
  expect_fish "seriesgen DECK XX da" "data.csv data/"
else
  echo "fish not found: its completion is not checked"
fi

if command -v zsh >/dev/null; then
  zsh -n "$src/completions/_seriesgen" || failed=1
  zsh -f -c "fpath=($src/completions \$fpath); autoload -U compinit; compinit -u -d $work/zcd;
    [[ \$_comps[seriesgen] == _seriesgen ]]" || {
    echo "zsh does not take _seriesgen for seriesgen" >&2
    failed=1
  }
fi
exit $failed
