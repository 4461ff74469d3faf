#!/usr/bin/env bash
# The version and the release date are set once, in CMakeLists.txt: the tool's --version, the
# manual page and README's examples must all show those.
#   version_test.sh TOOL SRCDIR MANPAGE VERSION DATE
set -euo pipefail
tool=${SERIESGEN_TOOL:-$1}
src=$2 manpage=$3 version=$4 date=$5
credit="seriesgen $version (released $date)"
failed=0
if [[ $("$tool" --version) != "$credit" ]]; then
  echo "--version says '$("$tool" --version)', not '$credit'" >&2
  failed=1
fi
if [[ $(head -n 1 "$manpage") != ".TH SERIESGEN 1 $date \"seriesgen $version\" \"User Commands\"" ]]; then
  echo "the manual page is headed '$(head -n 1 "$manpage")'" >&2
  failed=1
fi
# Every credit line that README shows is this version's.
while read -r line; do
  if [[ $line != "$credit" ]]; then
    echo "README shows '$line', not '$credit'" >&2
    failed=1
  fi
done < <(grep -o 'seriesgen [0-9][0-9.]* (released [0-9-]*)' "$src/README.md")
grep -qF "$credit" "$src/README.md" || {
  echo "README shows no credit line" >&2
  failed=1
}
exit $failed
