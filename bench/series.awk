# The series as a user would write it in awk: the template held in memory, and for each value
# the first occurrence of the placeholder on each line replaced with index and substr.
# Usage: awk -v base=DECK -v var=XX -f series.awk LIST
BEGIN {
  template = base ".dat"
  while ((getline line < template) > 0) lines[count++] = line
  close(template)
  width = length(var)
}
/^;/ { next }
{
  value = $0
  gsub(/\r/, "", value)
  name = sprintf("%s%03d.dat", base, ++number)
  print name
  for (i = 0; i < count; i++) {
    line = lines[i]
    at = index(line, var)
    if (at) line = substr(line, 1, at - 1) value substr(line, at + width)
    print line > name
  }
  close(name)
}
