#!/usr/bin/env bash
# Sources the bash completion in a non-interactive bash and checks what it offers for a few
# command lines; checks that the zsh completion parses and loads, where zsh is installed.
#   completion_test.sh SRCDIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir decks data
touch DECK.dat runs.csv data.csv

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
expect "seriesgen -H -o decks DE" "DECK.dat"
expect "seriesgen -m r" "runs.csv"
expect "seriesgen -x " ""
expect "seriesgen -H DECK r" "runs.csv"
[[ $(complete -p seriesgen) == "complete -F _seriesgen seriesgen" ]] || {
  echo "seriesgen is not completed by _seriesgen" >&2
  failed=1
}

if command -v zsh >/dev/null; then
  zsh -n "$src/completions/_seriesgen" || failed=1
  zsh -f -c "fpath=($src/completions \$fpath); autoload -U compinit; compinit -u -d $work/zcd;
    [[ \$_comps[seriesgen] == _seriesgen ]]" || {
    echo "zsh does not take _seriesgen for seriesgen" >&2
    failed=1
  }
fi
exit $failed
