#!/usr/bin/env bash
# One line: how many tests the last ctest run of each build tree skipped, and
# why (the reason each test gave GTEST_SKIP), read from ctest's own log.
#
#   tests/skip-summary.sh build build-asan
set -euo pipefail
total=0
reasons=""
for tree in "$@"; do
  log="$tree/Testing/Temporary/LastTest.log"
  [[ -r $log ]] || continue
  # Each test's output lies between its "Output:" line and "<end of output>";
  # gtest writes "<file>:<line>: Skipped" and the reason on the next line.
  found=$(awk -v tree="$tree" '
    /^[0-9]+\/[0-9]+ Test: / { name = $3 }
    /: Skipped$/ { take = 1; next }
    take { take = 0; print tree ": " name " (" $0 ")" }
  ' "$log")
  if [[ -n $found ]]; then
    total=$((total + $(printf '%s\n' "$found" | wc -l)))
    reasons+="${reasons:+; }$(printf '%s\n' "$found" | sed -E 's/^[^:]+: [^ ]+ \((.*)\)$/\1/' | sort | uniq -c |
      sed -E 's/^ *([0-9]+) (.*)$/\2 (x\1)/' | paste -sd ';' - | sed 's/;/; /g')"
  fi
done
if [[ $total -eq 0 ]]; then
  echo "no test was skipped"
else
  [[ $total -eq 1 ]] && noun=test || noun=tests
  echo "$total $noun skipped: $reasons"
fi
