#!/usr/bin/env bash
# Instructions per input byte of unitsplit, counted by callgrind: a fixed
# generated source, the same source as one unit (so that the per-line cost
# shows apart from the per-unit cost of opening and closing files), and the
# real source; then the same for free form: a generated free-form source, it
# as one unit, and the largest file of the free-form corpus. Prints total Ir
# and Ir/byte, then the functions that cost the most (self cost, then
# inclusive) for each input.
#
#   bench/callgrind.sh [path/to/unitsplit]
#
# Environment: SIZE=20000000 SEED=1, CORPUS=FILE (default
# ../shared/corpus/lapack-d.f beside the repository), CORPUS_FREE=DIR (default
# ../shared/corpus/free), FREE_REAL=FILE (default test_mat.f90 of it),
# FORMS="fixed free" (one of them only, if wanted), TOP=15 functions shown,
# KEEP=1 keeps the scratch directory with the callgrind.out files.
#
# Free-form sources are given as operands (their .f90 extension makes them
# free form). A binary that fails on one still gets its row, with its exit
# status, and the script goes on.
#
# Only user-space instructions are counted: the system calls themselves
# (open, write, ftruncate, close) cost nothing here, so run.sh is the
# measure of wall time.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bin=$(realpath "${1:-$repo/build/unitsplit}")
SIZE=${SIZE:-20000000}
SEED=${SEED:-1}
CORPUS=${CORPUS:-$repo/../shared/corpus/lapack-d.f}
CORPUS_FREE=${CORPUS_FREE:-$repo/../shared/corpus/free}
FREE_REAL=${FREE_REAL:-$CORPUS_FREE/test_mat.f90}
FORMS=${FORMS:-fixed free}
TOP=${TOP:-15}

[[ -x $bin ]] || { echo "callgrind.sh: no unitsplit binary at $bin (give its path)" >&2; exit 1; }
command -v mawk >/dev/null 2>&1 || { apt-get update -qq && apt-get install -y -qq mawk >/dev/null; }
if ! command -v valgrind >/dev/null 2>&1 || ! command -v callgrind_annotate >/dev/null 2>&1; then
  apt-get update -qq && apt-get install -y -qq valgrind >/dev/null
fi

work=$(mktemp -d /tmp/unitsplit-callgrind.XXXXXX)
cleanup() { [[ ${KEEP:-0} == 1 ]] || rm -rf "$work"; }
trap cleanup EXIT

profile() {  # label, source[, "operand" to name it as an operand, not on standard input]
  local label=$1 src=$2 how=${3:-stdin}
  local slug=${label//[^A-Za-z0-9]/_}
  local out=$work/callgrind.out.$slug
  local dir=$work/run-$slug
  mkdir "$dir"
  local status=0
  if [[ $how == operand ]]; then
    (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file="$out" "$bin" "$src" \
      > "$dir.echo" 2> "$dir.log") || status=$?
  else
    (cd "$dir" && echo "'$src'" |
      valgrind --tool=callgrind --callgrind-out-file="$out" "$bin" > "$dir.echo" 2> "$dir.log") || status=$?
  fi
  local bytes lines units total files
  bytes=$(stat -c %s "$src")
  lines=$(wc -l < "$src")
  units=$(wc -l < "$dir.echo")
  files=$(find "$dir" -maxdepth 1 -type f | wc -l)
  total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out")
  [[ -n $total ]] || total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")
  printf '| %s | %d | %d | %d | %d | %d | %d | %.2f | %.1f |\n' "$label" "$bytes" "$lines" "$units" \
    "$files" "$status" "$total" \
    "$(awk -v t="$total" -v n="$bytes" 'BEGIN { print t / n }')" \
    "$(awk -v t="$total" -v n="$lines" 'BEGIN { print t / n }')" >> "$work/table.md"
  {
    echo
    echo "### $label: top $TOP functions, self cost"
    echo
    echo '```'
    # sed reads to the end where head would stop: with pipefail, a writer
    # that head leaves behind fails the script.
    callgrind_annotate --inclusive=no "$out" 2>/dev/null | sed -n '/^Ir/,$p' | sed '/^-*$/d' |
      sed -n "1,$((TOP + 2))p"
    echo '```'
    echo
    echo "### $label: top $TOP functions, inclusive"
    echo
    echo '```'
    # Without the start-up frames above main, which all show 100%.
    callgrind_annotate --inclusive=yes "$out" 2>/dev/null | sed -n '/^Ir/,$p' | sed '/^-*$/d' |
      grep -v -e '(below main)' -e 'ld-linux' -e '__libc_start' -e ':main ' | sed -n "1,$((TOP + 2))p"
    echo '```'
  } >> "$work/functions.md"
  rm -rf "$dir"
}

: > "$work/table.md"
: > "$work/functions.md"
for form in $FORMS; do
  case $form in
    fixed)
      python3 "$here/generate.py" "$SIZE" "$SEED" -o "$work/generated.f" 2>/dev/null
      # The same source as one unit (every header after the first made a comment).
      LC_ALL=C mawk -v one_unit=1 -f "$here/split.awk" "$work/generated.f" > "$work/one-unit.f"
      profile "generated $((SIZE / 1000000)) MB" "$work/generated.f"
      profile "generated $((SIZE / 1000000)) MB, one unit" "$work/one-unit.f"
      cp "$CORPUS" "$work/$(basename "$CORPUS")"
      profile "$(basename "$CORPUS")" "$work/$(basename "$CORPUS")"
      ;;
    free)
      python3 "$here/generate.py" --free "$SIZE" "$SEED" -o "$work/generated-free.f90" \
        --corpus "$CORPUS_FREE" 2>/dev/null
      # The same units, every header but the first and every END but the last a comment.
      python3 "$here/generate.py" --free --single-unit "$SIZE" "$SEED" -o "$work/one-unit-free.f90" \
        --corpus "$CORPUS_FREE" 2>/dev/null
      profile "generated free form $((SIZE / 1000000)) MB" "$work/generated-free.f90" operand
      profile "generated free form $((SIZE / 1000000)) MB, one unit" "$work/one-unit-free.f90" operand
      cp "$FREE_REAL" "$work/$(basename "$FREE_REAL")"
      profile "$(basename "$FREE_REAL")" "$work/$(basename "$FREE_REAL")" operand
      ;;
    *) echo "callgrind.sh: unknown form $form" >&2; exit 1 ;;
  esac
done

echo "binary: $bin; $(valgrind --version)"
echo
echo "| input | bytes | lines | names echoed | files written | exit status | total Ir | Ir/byte | Ir/line |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
cat "$work/table.md"
cat "$work/functions.md"
