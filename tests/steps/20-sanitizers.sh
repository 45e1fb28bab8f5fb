# One real split under valgrind's memcheck, then the whole test suite again
# on a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail

# This build takes the SSE2 form of the line scan, so that the suite covers
# it as well as the AVX2 form that the release build picks on this machine.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNITSPLIT_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS=-DUNITSPLIT_NARROW_CLASSES
cmake --build build-asan

# The end-to-end tests run the binary whose path was compiled into them: make
# sure that is the sanitized one, or this step would test nothing new.
if ! nm build-asan/unitsplit | grep '__asan_init' >/dev/null; then
  echo "build-asan/unitsplit is not built with AddressSanitizer" >&2
  exit 1
fi
# The symbol list is taken whole: grep -q leaving early would kill nm with
# SIGPIPE, and under pipefail the check would then pass unseen.
if grep -q 'scan_wide' <<<"$(nm -C build-asan/unitsplit)"; then
  echo "build-asan/unitsplit holds the AVX2 scan: the SSE2 form would go untested" >&2
  exit 1
fi
if ! grep -aq "$(pwd)/build-asan/unitsplit" build-asan/tests/e2e_tests; then
  echo "build-asan/tests/e2e_tests does not run build-asan/unitsplit" >&2
  exit 1
fi

# memcheck sees what the sanitizers do not (reads of uninitialised memory)
# and works on the release binary as it ships.
command -v valgrind >/dev/null ||
  { echo "20-sanitizers: valgrind is missing; tests/steps/00-tools.sh installs it" >&2; exit 1; }
if [ ! -x build/unitsplit ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build build --target unitsplit
fi
# The real corpus beside the clone when it is there, as the other tests use
# it; the bundled sample otherwise, so that a clone on its own runs the step.
corpus="$(cd .. && pwd)/shared/corpus/blas.f"
if [ ! -r "$corpus" ]; then
  echo "memcheck: $corpus is missing; using the bundled sample" >&2
  corpus="$(pwd)/examples/sample.f"
fi
binary="$(pwd)/build/unitsplit"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(
  cd "$work"
  echo "'$corpus'" | valgrind --quiet --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    "$binary" >/dev/null
)
echo "memcheck: clean split of ${corpus##*/}"

# A sanitizer's finding exits with 86, so that it can never pass for the
# tool's own status 1. Leaks are looked for: the tool frees what it owns or
# keeps it reachable until exit. (Runs under strace turn leak detection off
# themselves: the leak checker needs ptrace, which a traced process cannot
# use.)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:exitcode=86:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=86
ctest --test-dir build-asan --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
