#!/usr/bin/env bash
# System calls per output file of unitsplit over a whole run (strace -c -f,
# standard output to /dev/null): once into an empty directory (every output
# a new file), once more over the outputs of that run (every output replaced
# in place). Counts every call of the process, start-up included.
#
#   bench/syscalls.sh [path/to/unitsplit]
#
# Environment: SIZE=20000000 SEED=1 (the generated sources), CORPUS=FILE
# (default ../shared/corpus/lapack-d.f beside the repository), CORPUS_FREE=DIR
# (default ../shared/corpus/free), FREE_REAL=FILE (default test_mat.f90 of
# it), FORMS="fixed free", KEEP=1 keeps the scratch directory with the
# strace summaries.
#
# Fixed-form sources are named on standard input, free-form ones given as
# operands (their .f90 extension makes them free form). A binary that fails
# on one still gets its row, with its exit status.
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

[[ -x $bin ]] || { echo "syscalls.sh: no unitsplit binary at $bin (give its path)" >&2; exit 1; }
command -v strace >/dev/null 2>&1 || { apt-get update -qq && apt-get install -y -qq strace >/dev/null; }

work=$(mktemp -d /tmp/unitsplit-syscalls.XXXXXX)
cleanup() { [[ ${KEEP:-0} == 1 ]] || rm -rf "$work"; }
trap cleanup EXIT

# Calls in an strace -c summary: the fourth field of its total line (the
# errors column may be empty, the columns before it never are).
total_calls() {
  awk '$NF == "total" { print $4 }' "$1"
}

run_once() {  # source, how (stdin or operand), directory, summary file; prints the exit status
  local src=$1 how=$2 dir=$3 summary=$4 status=0
  if [[ $how == operand ]]; then
    (cd "$dir" && strace -c -f -o "$summary" "$bin" "$src" > /dev/null 2>> "$dir.err") || status=$?
  else
    (cd "$dir" && echo "'$src'" | strace -c -f -o "$summary" "$bin" > /dev/null 2>> "$dir.err") ||
      status=$?
  fi
  echo "$status"
}

measure() {  # label, source, how
  local label=$1 src=$2 how=$3
  local slug=${label//[^A-Za-z0-9]/_}
  local dir=$work/run-$slug
  mkdir "$dir"
  local status_new status_again files calls_new calls_again
  status_new=$(run_once "$src" "$how" "$dir" "$work/strace-new.$slug")
  files=$(find "$dir" -maxdepth 1 -type f | wc -l)
  status_again=$(run_once "$src" "$how" "$dir" "$work/strace-again.$slug")
  calls_new=$(total_calls "$work/strace-new.$slug")
  calls_again=$(total_calls "$work/strace-again.$slug")
  printf '| %s | %d | %s, %s | %d | %s | %s | %d | %s |\n' "$label" "$(stat -c %s "$src")" \
    "$status_new" "$status_again" "$files" "$calls_new" \
    "$(awk -v c="$calls_new" -v f="$files" 'BEGIN { if (f) printf "%.2f", c / f; else print "-" }')" \
    "$calls_again" \
    "$(awk -v c="$calls_again" -v f="$files" 'BEGIN { if (f) printf "%.2f", c / f; else print "-" }')" \
    >> "$work/table.md"
  {
    echo
    echo "### $label: calls of the run into an empty directory"
    echo
    echo '```'
    sed -n '/^% time/,$p' "$work/strace-new.$slug"
    echo '```'
  } >> "$work/detail.md"
  local first_error
  first_error=$(head -n 1 "$dir.err" | cut -c1-160)
  [[ -z $first_error ]] || echo "- $label: stderr: $first_error" >> "$work/notes.md"
  rm -rf "$dir" "$dir.err"
}

: > "$work/table.md"
: > "$work/detail.md"
: > "$work/notes.md"
for form in $FORMS; do
  case $form in
    fixed)
      python3 "$here/generate.py" "$SIZE" "$SEED" -o "$work/generated.f" 2>/dev/null
      measure "generated $((SIZE / 1000000)) MB" "$work/generated.f" stdin
      cp "$CORPUS" "$work/$(basename "$CORPUS")"
      measure "$(basename "$CORPUS")" "$work/$(basename "$CORPUS")" stdin
      ;;
    free)
      python3 "$here/generate.py" --free "$SIZE" "$SEED" -o "$work/generated-free.f90" \
        --corpus "$CORPUS_FREE" 2>/dev/null
      measure "generated free form $((SIZE / 1000000)) MB" "$work/generated-free.f90" operand
      cp "$FREE_REAL" "$work/$(basename "$FREE_REAL")"
      measure "$(basename "$FREE_REAL")" "$work/$(basename "$FREE_REAL")" operand
      ;;
    *) echo "syscalls.sh: unknown form $form" >&2; exit 1 ;;
  esac
done

echo "binary: $bin; $(strace -V | head -n 1)"
echo
echo "| input | bytes | exit status (new, again) | files written | calls, new files | per new file | calls, files replaced | per file replaced |"
echo "|---|---:|---|---:|---:|---:|---:|---:|"
cat "$work/table.md"
[[ ! -s $work/notes.md ]] || { echo; cat "$work/notes.md"; }
cat "$work/detail.md"
