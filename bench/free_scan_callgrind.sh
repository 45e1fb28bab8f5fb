#!/usr/bin/env bash
# Instructions per input byte of the free-form scanner alone, counted by
# callgrind over free_scan_bench: only the scanner's own calls (feed and
# finish) are counted, so reading the file and starting the process stay
# out of the figure.
#
#   bench/free_scan_callgrind.sh [SOURCE]   (default ../shared/corpus/free/test_mat.f90)
#
# Environment: PIECE=1048576 bytes per feed, CXX, TOP=10 functions shown.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
src=$(realpath "${1:-$repo/../shared/corpus/free/test_mat.f90}")
PIECE=${PIECE:-1048576}
TOP=${TOP:-10}

[[ -r $src ]] || { echo "free_scan_callgrind.sh: cannot read $src" >&2; exit 1; }
if ! command -v valgrind >/dev/null 2>&1 || ! command -v callgrind_annotate >/dev/null 2>&1; then
  apt-get update -qq && apt-get install -y -qq valgrind >/dev/null
fi

work=$(mktemp -d /tmp/free-scan-callgrind.XXXXXX)
trap 'rm -rf "$work"' EXIT

"${CXX:-c++}" -std=c++20 -O2 -g -I"$repo/splitter" -o "$work/free_scan_bench" "$here/free_scan_bench.cpp" \
  "$repo"/splitter/free_form/*.cpp "$repo"/splitter/byte_classes.cpp
valgrind --tool=callgrind --callgrind-out-file="$work/out" \
  --toggle-collect='splitter::free_form::Scanner::feed(*' --toggle-collect='splitter::free_form::Scanner::finish(*' \
  "$work/free_scan_bench" "$src" "$PIECE" 2>"$work/log"
bytes=$(stat -c %s "$src")
total=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$work/out")
[[ -n $total ]] || total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$work/out")
echo "source: $src ($bytes bytes), pieces of $PIECE bytes, compiler: $("${CXX:-c++}" --version | head -n 1)"
echo "scanner instructions: $total, per byte: $(awk -v t="$total" -v n="$bytes" 'BEGIN { printf "%.2f", t / n }')"
echo
callgrind_annotate --inclusive=no "$work/out" 2>/dev/null | sed -n '/^Ir/,$p' | sed '/^-*$/d' | sed -n "1,$((TOP + 2))p"
