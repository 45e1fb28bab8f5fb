#!/usr/bin/env bash
# Times unitsplit against the floors and the other ways of cutting a file,
# side by side on the same input, and prints one markdown table.
#
#   bench/run.sh [path/to/unitsplit]
#
# Environment (all optional):
#   RUNS=5 WARMUP=1     hyperfine runs and warm-up runs per command
#   SIZE=200000000      bytes of the generated source (about 44,000 units)
#   SEED=1              seed of the generator
#   BENCH_DIR=DIR       scratch directory (default: a new one under /tmp);
#                       generated sources, run directories and results go
#                       there, and it is removed at the end unless KEEP=1
#   CORPUS=FILE         the real source (default ../shared/corpus/lapack-d.f
#                       beside the repository)
#   CORPUS_FREE=DIR     the free-form corpus the free source is made from
#                       (default ../shared/corpus/free beside the repository)
#   HELD=536870912      bytes of the comment block between two units that
#                       the pipe row feeds unitsplit --free from a pipe
#   INPUTS="gen real free"   which inputs to run
#
# Every command runs in a fresh empty directory (hyperfine --prepare removes
# and recreates it and syncs before each run), except "unitsplit again",
# whose directory keeps the outputs of the previous run so that every output
# is replaced in place. All directories and inputs are in BENCH_DIR, one file
# system; the real source is copied there first.
#
# The free input is a free-form source made by generate.py --free, split by
# its operand (the .f90 extension selects free form); the floors write the
# pieces generate.py lists, so they do not depend on unitsplit. A binary that
# cannot split free form does not stop the script: its rows show what it does
# and the input's line says whether its outputs are the pieces.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bin=$(realpath "${1:-$repo/build/unitsplit}")
RUNS=${RUNS:-5}
WARMUP=${WARMUP:-1}
SIZE=${SIZE:-200000000}
SEED=${SEED:-1}
CORPUS=${CORPUS:-$repo/../shared/corpus/lapack-d.f}
CORPUS_FREE=${CORPUS_FREE:-$repo/../shared/corpus/free}
HELD=${HELD:-536870912}
INPUTS=${INPUTS:-gen real free}

[[ -x $bin ]] || { echo "run.sh: no unitsplit binary at $bin (give its path)" >&2; exit 1; }

need_package() {  # command, Debian package
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "run.sh: installing $2" >&2
    apt-get update -qq && apt-get install -y -qq "$2" >/dev/null
  fi
}
need_package hyperfine hyperfine
need_package mawk mawk
need_package python3 python3
[[ -x /usr/bin/time ]] || { apt-get update -qq && apt-get install -y -qq time >/dev/null; }

if [[ -n ${BENCH_DIR:-} ]]; then
  work=$BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/unitsplit-bench.XXXXXX)
fi
work=$(realpath "$work")
cleanup() { [[ ${KEEP:-0} == 1 ]] || rm -rf "$work"; }
trap cleanup EXIT

# The floors are small programs of their own, built here.
tools=$work/tools
mkdir -p "$tools"
for tool in floor line_copier; do
  "${CXX:-c++}" -std=c++20 -O2 -o "$tools/$tool" "$here/$tool.cpp"
done

# Header lines for csplit, a basic regular expression (GNU \| and \?):
# columns 1 to 6 blank, then words made of letters, digits, blanks, "*", "("
# and ")" only (so no apostrophe stands before the keyword), the first of
# them not beginning with "e" (so "end subroutine x" and "endfunction" are
# not taken, and neither is a rare typed header such as "elemental
# function"), then a keyword followed by a blank or the line end. Unlike
# unitsplit it looks past column 92, needs no blank after "block" to be
# single, and does not rename anything: csplit numbers its pieces, and the
# lines before the first header make one more piece.
ci() {  # case-insensitive bracket form of a word
  local w=$1 out="" c
  for ((i = 0; i < ${#w}; i++)); do
    c=${w:i:1}
    out+="[${c^^}${c,,}]"
  done
  printf '%s' "$out"
}
CSPLIT_RE="^       *\([A-DF-Za-df-z0-9*(][ A-Za-z0-9*()]*\)\?\($(ci subroutine)\|$(ci function)\|$(ci program)\|$(ci block)  *$(ci data)\)\( \|\$\)"

machine() {
  echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "- machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), kernel $(uname -r)"
  echo "- test directory: $work on $(df -T "$work" | awk 'NR == 2 { print $2 " (" $1 ")" }')"
  echo "- binary: $bin; hyperfine $(hyperfine --version | cut -d' ' -f2), --runs $RUNS --warmup $WARMUP"
}

# One line per command: name <TAB> prepare <TAB> command, where @T@ stands
# for the prefix under which the tool itself runs (empty for hyperfine,
# GNU time for the peak resident set size).
commands() {  # source, one-unit source, lines per piece for split, directory, unit for -e
  local src=$1 one=$2 k=$3 d=$4 pick=$5
  local fresh
  printf '%s\t%s\t%s\n' \
    "unitsplit" "rm -rf $d/new && mkdir $d/new && sync" \
    "cd $d/new && echo \"'$src'\" | @T@ $bin > /dev/null" \
    "unitsplit again (outputs exist)" "sync" \
    "cd $d/again && echo \"'$src'\" | @T@ $bin > /dev/null" \
    "split -l $k" "rm -rf $d/split && mkdir $d/split && sync" \
    "cd $d/split && @T@ split -l $k -a 6 -d --additional-suffix=.f $src x" \
    "csplit /header regex/" "rm -rf $d/csplit && mkdir $d/csplit && sync" \
    "cd $d/csplit && @T@ csplit -s -z -n 6 -f x -b %06d.f $src '/$CSPLIT_RE/' '{*}'" \
    "mawk split.awk" "rm -rf $d/mawk && mkdir $d/mawk && sync" \
    "cd $d/mawk && LC_ALL=C @T@ mawk -f $here/split.awk $src > /dev/null" \
    "cat F > /dev/null" "sync" \
    "@T@ cat $src > /dev/null" \
    "cat F > out.f" "rm -rf $d/cat && mkdir $d/cat && sync" \
    "cd $d/cat && @T@ cat $src > out.f" \
    "unitsplit, same source as one unit" "rm -rf $d/one && mkdir $d/one && sync" \
    "cd $d/one && echo \"'$one'\" | @T@ $bin > /dev/null" \
    "floor: the same files created" "rm -rf $d/floor && mkdir $d/floor && sync" \
    "cd $d/floor && @T@ $tools/floor $d/manifest $d/data" \
    "floor: the same files rewritten" "sync" \
    "cd $d/floor-again && @T@ $tools/floor --rewrite $d/manifest $d/data" \
    "floor: the same files rewritten, each name's status first" "sync" \
    "cd $d/floor-again && @T@ $tools/floor --rewrite-checked $d/manifest $d/data" \
    "line copier, one-unit source" "rm -rf $d/copy && mkdir $d/copy && sync" \
    "cd $d/copy && @T@ $tools/line_copier $one out.f" \
    "unitsplit -e $pick (one unit)" "rm -rf $d/extract && mkdir $d/extract && sync" \
    "cd $d/extract && echo \"'$src'\" | @T@ $bin -e $pick > /dev/null" \
    "unitsplit --list" "rm -rf $d/list && mkdir $d/list && sync" \
    "cd $d/list && echo \"'$src'\" | @T@ $bin --list > /dev/null" \
    "wc -l F" "sync" \
    "@T@ wc -l $src > /dev/null"
}

# The same rows for a free-form source, less the two that cut by fixed-form
# rules (csplit's header regex and split.awk). unitsplit gets the source as
# an operand, whose extension makes it free form.
free_commands() {  # source, one-unit source, lines per piece for split, directory, unit for -e
  local src=$1 one=$2 k=$3 d=$4 pick=$5
  printf '%s\t%s\t%s\n' \
    "unitsplit" "rm -rf $d/new && mkdir $d/new && sync" \
    "cd $d/new && @T@ $bin $src > /dev/null" \
    "unitsplit again (outputs exist)" "sync" \
    "cd $d/again && @T@ $bin $src > /dev/null" \
    "split -l $k" "rm -rf $d/split && mkdir $d/split && sync" \
    "cd $d/split && @T@ split -l $k -a 6 -d --additional-suffix=.f90 $src x" \
    "cat F > /dev/null" "sync" \
    "@T@ cat $src > /dev/null" \
    "cat F > out.f90" "rm -rf $d/cat && mkdir $d/cat && sync" \
    "cd $d/cat && @T@ cat $src > out.f90" \
    "unitsplit, same source as one unit" "rm -rf $d/one && mkdir $d/one && sync" \
    "cd $d/one && @T@ $bin $one > /dev/null" \
    "floor: the same files created" "rm -rf $d/floor && mkdir $d/floor && sync" \
    "cd $d/floor && @T@ $tools/floor $d/manifest $d/data" \
    "floor: the same files rewritten" "sync" \
    "cd $d/floor-again && @T@ $tools/floor --rewrite $d/manifest $d/data" \
    "floor: the same files rewritten, each name's status first" "sync" \
    "cd $d/floor-again && @T@ $tools/floor --rewrite-checked $d/manifest $d/data" \
    "line copier, one-unit source" "rm -rf $d/copy && mkdir $d/copy && sync" \
    "cd $d/copy && @T@ $tools/line_copier $one out.f90" \
    "unitsplit -e $pick (one unit)" "rm -rf $d/extract && mkdir $d/extract && sync" \
    "cd $d/extract && @T@ $bin -e $pick $src > /dev/null" \
    "unitsplit --list" "rm -rf $d/list && mkdir $d/list && sync" \
    "cd $d/list && @T@ $bin --list $src > /dev/null" \
    "wc -l F" "sync" \
    "@T@ wc -l $src > /dev/null"
}

# Whether the regular files in a directory are those of a manifest, names and
# lengths: prints "yes", or what differs.
matches_manifest() {  # directory, manifest
  python3 - "$1" "$2" <<'EOF'
import os, sys
directory, manifest = sys.argv[1:3]
want = {}
for line in open(manifest):
    length, name = line.rstrip("\n").split("\t", 1)
    want[name] = int(length)
have = {n: os.path.getsize(os.path.join(directory, n)) for n in os.listdir(directory)
        if os.path.isfile(os.path.join(directory, n))}
if have == want:
    print("yes")
else:
    missing = sorted(set(want) - set(have))
    extra = sorted(set(have) - set(want))
    other = sorted(n for n in set(want) & set(have) if want[n] != have[n])
    print("no (%d files written, %d expected; %d missing%s, %d not expected%s, %d of another length)"
          % (len(have), len(want), len(missing), ", such as " + missing[0] if missing else "",
             len(extra), ", such as " + extra[0] if extra else "", len(other)))
EOF
}

bench_input() {  # directory name, label, source, one-unit source, unit for -e ("" for the middle one)[, pieces of a free-form source]
  local slug=$1 label=$2 src=$3 one=$4 pick=${5:-} pieces=${6:-}
  local d=$work/run-$slug
  mkdir -p "$d/again"
  local units lines k form=commands tolerant=""
  lines=$(wc -l < "$src")
  if [[ -n $pieces ]]; then
    # The floors write the generator's pieces, straight from the source,
    # whose bytes they are in order.
    form=free_commands
    tolerant="|| true"
    cp "$pieces" "$d/manifest"
    ln -sf "$src" "$d/data"
    units=$(wc -l < "$pieces")
    local status=0 stderr_head
    (cd "$d/again" && "$bin" "$src" > "$d/first.echo" 2> "$d/first.err") || status=$?
    stderr_head=$(head -n 1 "$d/first.err" | cut -c1-160)
    echo "- input $label: $(stat -c %s "$src") bytes, $lines lines, $units units" \
      "(the generator's pieces), split -l $(((lines + units - 1) / units));" \
      "unitsplit on it: status $status, $(wc -l < "$d/first.echo") names echoed," \
      "outputs are the pieces: $(matches_manifest "$d/again" "$pieces")${stderr_head:+; stderr: $stderr_head}" |
      tee -a "$work/inputs.md" >&2
  else
    units=$(cd "$d/again" && echo "'$src'" | "$bin" | wc -l)
    # What the floor writes: the files of that run, in the order of their first
    # echo line, with their bytes one after another.
    (cd "$d/again" && echo "'$src'" | "$bin" | sed 's/^ //; s/ *$//' | awk '!seen[$0]++' |
      while IFS= read -r name; do printf '%s\t%s\n' "$(stat -c %s -- "$name")" "$name"; done) > "$d/manifest"
    (cd "$d/again" && cut -f2- "$d/manifest" | while IFS= read -r name; do cat -- "$name"; done) > "$d/data"
    echo "- input $label: $(stat -c %s "$src") bytes, $lines lines, $units units" \
      "(headers), split -l $(((lines + units - 1) / units))" | tee -a "$work/inputs.md" >&2
  fi
  k=$(((lines + units - 1) / units))
  [[ -n $pick ]] || pick=$("$bin" --list "$src" | sed -n "$((units / 2 + 1))p" | cut -f1)
  mkdir -p "$d/floor-again"
  (cd "$d/floor-again" && "$tools/floor" "$d/manifest" "$d/data")

  local -a names preps cmds
  while IFS=$'\t' read -r name prep cmd; do
    names+=("$name"); preps+=("$prep"); cmds+=("${cmd//@T@ /}")
  done < <($form "$src" "$one" "$k" "$d" "$pick")

  local -a args=()
  for i in "${!names[@]}"; do
    args+=(--prepare "${preps[$i]}")
  done
  for i in "${!names[@]}"; do
    args+=(-n "${names[$i]}" "${cmds[$i]}")
  done
  # A binary that fails on the free form is still timed (-i) and shown.
  hyperfine --style basic --runs "$RUNS" --warmup "$WARMUP" ${tolerant:+-i} \
    --export-json "$d/hyperfine.json" "${args[@]}" >&2

  # Peak RSS and files created: one more run of each command, the tool
  # itself under GNU time, in the same kind of directory.
  : > "$d/extra.tsv"
  local i=0
  while IFS=$'\t' read -r name prep cmd; do
    local rss_file=$d/rss.$i
    bash -c "$prep"
    bash -c "${cmd//@T@//usr/bin/time -f %M -o $rss_file} $tolerant"
    local dir
    dir=$(sed -n 's/^cd \([^ ]*\) .*/\1/p' <<< "$cmd")
    local files=0
    [[ -n $dir ]] && files=$(find "$dir" -maxdepth 1 -type f | wc -l)
    printf '%s\t%s\t%s\n' "$name" "$(tail -n1 "$rss_file")" "$files" >> "$d/extra.tsv"
    i=$((i + 1))
  done < <($form "$src" "$one" "$k" "$d" "$pick")

  python3 - "$label" "$d/hyperfine.json" "$d/extra.tsv" >> "$work/rows.md" <<'EOF'
import json, sys
label, results, extra = sys.argv[1:4]
runs = json.load(open(results))["results"]
rows = [line.rstrip("\n").split("\t") for line in open(extra)]
base = runs[0]["median"]
for run, (name, rss, files) in zip(runs, rows):
    median = run["median"]
    print("| %s | %s | %.3f s | %.2f | %.1f MB | %s |"
          % (label, name, median, median / base, int(rss) / 1024, files))
EOF
  python3 - "$label" "$d/hyperfine.json" >> "$work/ratios.md" <<'EOF'
import json, sys
label, results = sys.argv[1:3]
median = {run["command"]: run["median"] for run in json.load(open(results))["results"]}
def find(prefix):
    if prefix in median:
        return median[prefix]
    return next(v for k, v in median.items() if k.startswith(prefix))
pairs = [
    ("unitsplit / floor, files created", "unitsplit", "floor: the same files created"),
    ("unitsplit again / floor, files rewritten", "unitsplit again", "floor: the same files rewritten"),
    ("unitsplit again / floor, rewritten, each name's status first", "unitsplit again",
     "floor: the same files rewritten, each name"),
    ("unitsplit / split -l K", "unitsplit", "split -l"),
    ("one-unit source: unitsplit / line copier", "unitsplit, same source", "line copier"),
    ("unitsplit -e one unit / unitsplit", "unitsplit -e", "unitsplit"),
    ("unitsplit -e one unit / wc -l", "unitsplit -e", "wc -l"),
    ("unitsplit --list / unitsplit", "unitsplit --list", "unitsplit"),
    ("unitsplit --list / wc -l", "unitsplit --list", "wc -l"),
]
for text, a, b in pairs:
    print("| %s | %s | %.2f |" % (label, text, find(a) / find(b)))
EOF
}

# Peak RSS of the free form's held lines: one unit, a comment block of HELD
# bytes, a second unit, read from a pipe, so the held block can be neither
# kept in memory nor read again from the source. GNU time measures
# unitsplit alone (cat is outside it); RUNS runs, the median wall time and
# the highest peak RSS are reported.
bench_pipe() {
  local d=$work/run-pipe big=$work/held-block.f90
  mkdir -p "$d"
  python3 - "$big" "$HELD" "$d/manifest" <<'EOF'
import sys
path, held, manifest = sys.argv[1], int(sys.argv[2]), sys.argv[3]
first = b"module held_first\n  implicit none\nend module held_first\n"
second = b"subroutine held_second ( n )\n  integer n\n  n = 0\nend subroutine held_second\n"
line = b"! a comment line of the block held between two units -----------\n"
with open(path, "wb") as out:
    out.write(first)
    chunk = line * (1 << 14)
    left = held
    while left >= len(chunk):
        out.write(chunk)
        left -= len(chunk)
    out.write(line * (left // len(line)))
    left %= len(line)
    if left:  # a shorter last comment line, or a blank one
        out.write(b"!" * (left - 1) + b"\n")
    out.write(second)
with open(manifest, "w") as m:
    m.write("%d\theld_first.f90\n%d\theld_second.f90\n" % (len(first), held + len(second)))
EOF
  local -a walls=() rsss=()
  local i status=0
  for ((i = 0; i < RUNS; i++)); do
    rm -rf "$d/out" && mkdir "$d/out" && sync
    status=0
    bash -c "cat $big | /usr/bin/time -f '%M %e' -o $d/time $bin --free -C $d/out - > /dev/null 2> $d/err" ||
      status=$?
    read -r rss wall < <(tail -n 1 "$d/time")
    rsss+=("$rss"); walls+=("$wall")
  done
  local stderr_head
  stderr_head=$(head -n 1 "$d/err" | cut -c1-160)
  echo "- input free, held block: $(stat -c %s "$big") bytes, a ${HELD}-byte comment block" \
    "between two units, from a pipe; unitsplit: status $status," \
    "outputs are the two units: $(matches_manifest "$d/out" "$d/manifest")${stderr_head:+; stderr: $stderr_head}" |
    tee -a "$work/inputs.md" >&2
  python3 - "$d/out" "${walls[*]}" "${rsss[*]}" "$HELD" >> "$work/rows.md" <<'EOF'
import os, statistics, sys
out, walls, rsss, held = sys.argv[1:5]
walls = [float(w) for w in walls.split()]
rsss = [int(r) for r in rsss.split()]
files = sum(1 for n in os.listdir(out) if os.path.isfile(os.path.join(out, n)))
print("| free, %.4g MiB comment block from a pipe | cat F \\| unitsplit --free -C dir - | %.3f s |  | %.1f MB | %d |"
      % (int(held) / (1 << 20), statistics.median(walls), max(rsss) / 1024, files))
EOF
  rm -f "$big"
  rm -rf "$d"
}

# The same source as one unit: every header after the first made a comment,
# so the lines, their mix and the size stay, and only one file is written.
one_unit_copy() {  # source, copy
  LC_ALL=C mawk -v one_unit=1 -f "$here/split.awk" "$1" > "$2"
}

: > "$work/rows.md"
: > "$work/ratios.md"
: > "$work/inputs.md"
for input in $INPUTS; do
  case $input in
    gen)
      src=$work/generated.f
      one=$work/generated-one-unit.f
      python3 "$here/generate.py" "$SIZE" "$SEED" -o "$src"
      one_unit_copy "$src" "$one"
      bench_input generated "generated $((SIZE / 1000000)) MB" "$src" "$one"
      rm -f "$src" "$one"
      rm -rf "$work/run-generated"
      ;;
    real)
      src=$work/$(basename "$CORPUS")
      one=$work/real-one-unit.f
      cp "$CORPUS" "$src"
      one_unit_copy "$src" "$one"
      # DGEMM where the source has it (blas.f); else the unit in the middle.
      pick=
      "$bin" --list -e dgemm "$src" > /dev/null 2>&1 && pick=dgemm
      bench_input real "$(basename "$CORPUS")" "$src" "$one" $pick
      ;;
    free)
      src=$work/generated-free.f90
      one=$work/generated-free-one-unit.f90
      python3 "$here/generate.py" --free "$SIZE" "$SEED" -o "$src" --pieces "$work/free.pieces" \
        --corpus "$CORPUS_FREE"
      python3 "$here/generate.py" --free --single-unit "$SIZE" "$SEED" -o "$one" --corpus "$CORPUS_FREE"
      bench_input generated-free "generated free form $((SIZE / 1000000)) MB" "$src" "$one" "" \
        "$work/free.pieces"
      rm -f "$src" "$one"
      rm -rf "$work/run-generated-free"
      bench_pipe
      ;;
    *) echo "run.sh: unknown input $input" >&2; exit 1 ;;
  esac
done

machine
cat "$work/inputs.md"
echo
echo "| input | command | median wall time | ratio to unitsplit | peak RSS | files created |"
echo "|---|---|---:|---:|---:|---:|"
cat "$work/rows.md"
echo
echo "| input | ratio of medians | value |"
echo "|---|---|---:|"
cat "$work/ratios.md"
