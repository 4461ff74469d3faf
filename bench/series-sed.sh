#!/bin/sh
# The series as a shell loop running sed once per value.
# Usage: series-sed.sh BaseName VariableName TableName
base=$1 var=$2 number=0
while IFS= read -r value; do
  case $value in ';'*) continue ;; esac
  number=$((number + 1))
  name=$(printf '%s%03d.dat' "$base" "$number")
  echo "$name"
  sed "s/$var/$value/" "$base.dat" > "$name"
done < "$3"
