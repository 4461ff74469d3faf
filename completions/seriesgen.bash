# Bash completion for seriesgen: its options, the separators of -d, directories for -o, the
# templates as BaseName names them, without their extension, and file names wherever another
# name is expected.

# The names that compgen's ACTION (-f files, -d directories) offers for the word, as file names.
_seriesgen_names() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen "$1" -- "$2")
}

# Whether the word being completed is BaseName, the first name: the words before it are options
# and their values alone, read as seriesgen reads them (short options bundled, a value in the
# option's word or the next one, "--" before the names). Sets the caller's extension (of -x) and
# tree (of -T) as they stand there.
_seriesgen_at_base() {
  local i=1 word rest letter value_at
  while ((i < COMP_CWORD)); do
    word=${COMP_WORDS[i]}
    case $word in
      --)
        ((i + 1 == COMP_CWORD))
        return
        ;;
      --extension | --width | --output-dir | --name | --delimiter | --manifest | --copy | \
        --link | --rows | --shard | --grid | --zip | --random | --sample | --seed | --set | \
        --where | --jobs)
        value_at=$((i + 1))
        [[ ${COMP_WORDS[value_at]} == = ]] && value_at=$((value_at + 1))
        [[ $word == --extension ]] && extension=${COMP_WORDS[value_at]//[\'\"]/}
        i=$((value_at + 1))
        ;;
      --tree)
        tree=1
        i=$((i + 1))
        ;;
      --*) i=$((i + 1)) ;;
      -?*)
        rest=${word:1}
        i=$((i + 1))
        while [[ -n $rest ]]; do
          letter=${rest:0:1}
          rest=${rest:1}
          case $letter in
            T) tree=1 ;;
            [xwopdmgzrej])
              if [[ -z $rest ]]; then
                rest=${COMP_WORDS[i]}
                i=$((i + 1))
              fi
              [[ $letter == x ]] && extension=${rest//[\'\"]/}
              break
              ;;
          esac
        done
        ;;
      *) return 1 ;;
    esac
  done
  ((i == COMP_CWORD))
}

# The templates that BaseName may name, each without its extension, and the directories on the
# way to them; with -T the template is a directory, and without an extension a file as it is.
_seriesgen_bases() {
  if [[ -n $tree ]]; then
    _seriesgen_names -d "$cur"
    return
  fi
  if [[ -z $extension ]]; then
    _seriesgen_names -f "$cur"
    return
  fi
  _seriesgen_names -d "$cur"
  local template
  while IFS= read -r template; do
    [[ -f $template ]] && COMPREPLY+=("${template%".$extension"}")
  done < <(compgen -f -X "!*.$extension" -- "$cur")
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
      -g | --grid | -z | --zip | -r | --random | --sample | --seed | -e | --set | --where | \
      -j | --jobs)
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "-x --extension -w --width -o --output-dir -p --name
      -d --delimiter -H --header -m --manifest -n --dry-run -C --compare --changed -E --stderr
      -v --verbose --progress -W --word --strict -T --tree --copy --link --rows --shard -g
      --grid -z --zip -r --random --sample --seed --print-table -e --set --where -j --jobs -h
      --help --version --" -- "$cur")
    return
  fi
  local extension=dat tree=
  if _seriesgen_at_base; then
    _seriesgen_bases
    return
  fi
  _seriesgen_names -f "$cur"
}

complete -F _seriesgen seriesgen
