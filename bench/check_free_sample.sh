#!/usr/bin/env bash
# Checks that a free-form source of generate.py is Fortran a compiler takes:
# it is cut at the lengths of its pieces file (the files a lossless split
# writes), the pieces must add up to the source, and every piece is compiled
# on its own in source order, modules found through one -J directory, as a
# split's outputs would be.
#
#   bench/check_free_sample.sh [SIZE [SEED]]      # default 300k 1
#
# Environment: CORPUS_FREE=DIR (the free-form corpus), KEEP=1 keeps the
# scratch directory. Exit status 0 when every piece compiles.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
SIZE=${1:-300k}
SEED=${2:-1}
command -v gfortran >/dev/null 2>&1 || { apt-get update -qq && apt-get install -y -qq gfortran >/dev/null; }

work=$(mktemp -d /tmp/unitsplit-free-check.XXXXXX)
cleanup() { [[ ${KEEP:-0} == 1 ]] || rm -rf "$work"; }
trap cleanup EXIT

python3 "$here/generate.py" --free "$SIZE" "$SEED" -o "$work/source.f90" --pieces "$work/pieces" \
  ${CORPUS_FREE:+--corpus "$CORPUS_FREE"}
mkdir "$work/pieces.d" "$work/mod"
python3 - "$work/source.f90" "$work/pieces" "$work/pieces.d" <<'EOF'
import os, sys
source, pieces, out = sys.argv[1:4]
data = open(source, "rb").read()
at = 0
for i, line in enumerate(open(pieces)):
    length, name = line.rstrip("\n").split("\t")
    with open(os.path.join(out, "%06d-%s" % (i, name)), "wb") as piece:
        piece.write(data[at:at + int(length)])
    at += int(length)
if at != len(data):
    sys.exit("pieces cover %d of %d bytes" % (at, len(data)))
EOF

compiled=0
failed=0
for piece in "$work/pieces.d"/*; do
  if gfortran -c -w -ffree-line-length-none -fallow-argument-mismatch -J "$work/mod" \
       -o "$work/mod/piece.o" "$piece" 2> "$work/errors"; then
    compiled=$((compiled + 1))
  else
    failed=$((failed + 1))
    echo "does not compile: $(basename "$piece")" >&2
    head -n 5 "$work/errors" >&2
  fi
done
echo "pieces $((compiled + failed)) compiled $compiled failed $failed"
[[ $failed == 0 ]]
