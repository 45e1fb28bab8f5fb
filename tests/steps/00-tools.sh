#!/usr/bin/env bash
# Installs, once, every tool the build and the later steps use. Those steps
# and the tests only check that their tool is there and fail with a clear
# message when it is not, so this is the one place that changes the machine.
# When every tool is present it does nothing: apt-get is not even run.
set -euo pipefail

fail() { echo "00-tools: $*" >&2; exit 1; }
has() { command -v "$1" >/dev/null 2>&1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/unitsplit-tools.XXXXXX")
trap 'rm -rf "$work"' EXIT

# libFuzzer's runtime ships apart from the compiler; linking a tiny fuzz
# target is the only sure sign that it is there.
fuzzer_links() {
  has clang++ || return 1
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$work/probe.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$work/probe.cpp" -o "$work/probe" >/dev/null 2>&1
}

# The runtime package is named after the compiler's major version.
fuzzer_runtime_package() {
  local major=14
  if has clang++; then
    major=$(clang++ -dumpversion | cut -d. -f1)
  fi
  echo "libclang-rt-$major-dev"
}

# Whether the tool that Debian package $1 provides is usable here.
present() {
  case $1 in
    cmake) has cmake && has cpack && has ctest ;;
    ninja-build) has ninja ;;
    g++) has g++ ;;
    libgtest-dev) [ -r /usr/include/gtest/gtest.h ] ;;
    dpkg-dev) has dpkg-buildflags && has dpkg-shlibdeps ;;
    util-linux) has flock ;;
    mount) has losetup || [ -x /sbin/losetup ] || [ -x /usr/sbin/losetup ] ;;
    strace) has strace ;;
    valgrind) has valgrind ;;
    mandoc) has mandoc ;;
    groff-base) has groff ;;
    man-db) has man ;;
    lintian) has lintian ;;
    clang) has clang++ ;;
    gfortran) has gfortran ;;
    binutils) has nm ;;
    libclang-rt-*-dev) fuzzer_links ;;
    *) echo "00-tools: no presence check for package $1" >&2; return 1 ;;
  esac
}

missing() {
  local package
  for package in "$@"; do
    present "$package" || echo "$package"
  done
}

apt_install() {
  [ "$#" -gt 0 ] || return 0
  [ "$(id -u)" -eq 0 ] || fail "missing: $*; run this step as root, or install them: apt-get install $*"
  has apt-get || fail "missing: $*, and there is no apt-get to install them with"
  echo "installing: $*"
  export DEBIAN_FRONTEND=noninteractive
  local opts=(-y -q -o DPkg::Lock::Timeout=300 --no-install-recommends)
  { apt-get update -q -o DPkg::Lock::Timeout=300 && apt-get install "${opts[@]}" "$@"; } >"$work/apt.log" 2>&1 ||
    fail "apt-get could not install $* (offline?):"$'\n'"$(tail -n 5 "$work/apt.log")"
}

# The build tools (first line) and the tools of the test steps (second).
packages=(cmake ninja-build g++ libgtest-dev dpkg-dev util-linux mount
  strace valgrind mandoc groff-base man-db lintian clang gfortran binutils)

mapfile -t needed < <(missing "${packages[@]}")
apt_install "${needed[@]}"
# The runtime's package name depends on the compiler just installed.
mapfile -t needed < <(missing "$(fuzzer_runtime_package)")
apt_install "${needed[@]}"

mapfile -t still < <(missing "${packages[@]}" "$(fuzzer_runtime_package)")
[ "${#still[@]}" -eq 0 ] || fail "installed, but still not usable: ${still[*]}"
echo "tools: all present"
