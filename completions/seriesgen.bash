# Bash completion for seriesgen: its options, the separators of -d, directories for -o, and file
# names wherever a name is expected.

# The names that compgen's ACTION (-f files, -d directories) offers for the word, as file names.
_seriesgen_names() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen "$1" -- "$2")
}

_seriesgen() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  # Bash splits --delimiter=VALUE at the '=', as it splits the words of every command line.
  if [[ $cur == = ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    cur=
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  COMPREPLY=()
  case $prev in
    -d | --delimiter)
      local separator
      for separator in tab , "';'" "' '"; do
        if [[ $separator == "$cur"* ]]; then COMPREPLY+=("$separator"); fi
      done
      return 0
      ;;
    -o | --output-dir)
      _seriesgen_names -d "$cur"
      return
      ;;
    -m | --manifest)
      _seriesgen_names -f "$cur"
      return
      ;;
    # Values that are the user's own: nothing to offer.
    -x | --extension | -w | --width | -p | --name | --copy | --link | --rows | --shard | \
      -g | --grid | -z | --zip)
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "-x --extension -w --width -o --output-dir -p --name
      -d --delimiter -H --header -m --manifest -n --dry-run -C --compare -T --tree --copy
      --link --rows --shard -g --grid -z --zip --print-table -h --help --version --" -- "$cur")
    return
  fi
  _seriesgen_names -f "$cur"
}

complete -F _seriesgen seriesgen
