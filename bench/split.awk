# The same split as unitsplit, in awk, as a baseline for the benchmark:
#   LC_ALL=C mawk -f split.awk SOURCE
# Cuts every line at column 92, tests a header on the lower-cased,
# blank-compressed copy of lines whose columns 1 to 6 are blank, names the
# output after the word behind the keyword, closes the previous output at
# each header, echoes each name as a 258-byte line and writes every line of a
# unit without its trailing blanks.
#
# Approximations: the leftmost occurrence of a keyword is taken, not the
# rightmost; nothing is done about an output name that designates the source.
#
#   LC_ALL=C mawk -v one_unit=1 -f split.awk SOURCE > ONE
# writes instead the source itself, byte for byte, except that every header
# after the first becomes a comment ("C" in column 1, where a header has a
# blank): the same lines and the same size, as one unit.

BEGIN {
  kw[1] = "subroutine "; kw[2] = "function "; kw[3] = "program "; kw[4] = "block data "
  units = 0
  out = ""
}

# Sets `name` (the output name without ".f") for a header; 0 for other lines.
function header(line,    t, p, k, w, before, rest) {
  if (substr(line, 1, 6) != "      ") return 0
  t = tolower(line)
  gsub(/  +/, " ", t)
  sub(/^ /, "", t)
  p = 0
  for (k = 1; k <= 4; k++) {
    p = index(t, kw[k])
    if (p) break
  }
  # A keyword is followed by a blank: at the end of the line the padding to
  # 92 columns supplies it.
  if (!p) {
    for (k = 1; k <= 4; k++) {
      w = substr(kw[k], 1, length(kw[k]) - 1)
      if (length(t) >= length(w) && substr(t, length(t) - length(w) + 1) == w) {
        p = length(t) - length(w) + 1
        break
      }
    }
  }
  if (!p) return 0
  if (p >= 7 && index(substr(t, 7, p - 6), "'")) return 0
  before = substr(t, 1, p - 1)
  if (before == "end" || before == "end ") return 0
  units++
  rest = substr(t, p + length(kw[k]))
  match(rest, /^[^ (]*/)
  name = substr(rest, 1, RLENGTH)
  if (name == "" || index(name, "/")) name = sprintf("z%05d", units)
  return 1
}

one_unit {
  if (header(substr($0, 1, 92)) && units > 1) $0 = "C" substr($0, 2)
  print
  next
}

{
  line = substr($0, 1, 92)
  if (header(line)) {
    if (out != "") close(out)
    out = name ".f"
    printf " %-256s\n", out
  }
  if (out != "") {
    sub(/ +$/, "", line)
    print line > out
  }
}
