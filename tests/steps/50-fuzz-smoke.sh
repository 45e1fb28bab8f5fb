# Builds the libFuzzer targets with clang++ and runs each one for 20 seconds
# from its seed corpus. A broken property traps and a sanitizer reports; both
# fail the step, and the input that did it is shown.
set -euo pipefail

targets=(value_read_fuzzer header_name_fuzzer line_read_fuzzer span_path_fuzzer free_scanner_fuzzer)

missing() { echo "50-fuzz-smoke: $1; tests/steps/00-tools.sh installs it" >&2; exit 1; }
command -v clang++ >/dev/null || missing "clang++ is missing"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The fuzzer runtime is a package of its own; a tiny program shows whether it
# is there.
fuzzer_links() {
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$work/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$work/probe.cpp" -o "$work/probe" 2>/dev/null
}
fuzzer_links || missing "clang++ cannot link libFuzzer programs (its runtime, libclang-rt-N-dev, is missing)"

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DUNITSPLIT_FUZZ=ON -DBUILD_TESTING=OFF
cmake --build build-fuzz

for target in "${targets[@]}"; do
  mkdir "$work/$target"
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=("-dict=fuzz/$target.dict")
  # New inputs go to the scratch corpus; the seeds in the tree stay as they are.
  if ! "build-fuzz/fuzz/$target" -max_total_time=20 -timeout=10 -rss_limit_mb=2048 "${dict[@]}" \
      -print_final_stats=1 -artifact_prefix="$work/$target-" \
      "$work/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log" >&2
    for artifact in "$work/$target"-*; do
      [ -e "$artifact" ] || continue
      echo "input that failed ($artifact):" >&2
      od -c "$artifact" | sed -n 1,20p >&2
    done
    echo "$target failed" >&2
    exit 1
  fi
  echo "$target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$target.log" | tail -n 1)"
done
