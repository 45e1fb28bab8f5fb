#!/usr/bin/env bash
# What a user gets: the installed tree, the Debian package and the manual page.
# Uses the release build in ./build (or $UNITSPLIT_BUILD_DIR); everything else
# lives in one temporary directory that is removed at the end, and the package
# is installed with dpkg into a scratch root, never into the machine itself.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
build=${UNITSPLIT_BUILD_DIR:-build}
case $build in /*) ;; *) build=$repo/$build ;; esac
sample=$repo/examples/sample.f

fail() { echo "40-install-and-package: $*" >&2; exit 1; }

{ [ -f "$build/cmake_install.cmake" ] && [ -x "$build/unitsplit" ]; } ||
  fail "no configured release build in $build (tests/steps/10-build-and-test.sh makes it)"
[ -f "$build/CPackConfig.cmake" ] || fail "$build has no CPackConfig.cmake: cmake/packaging.cmake was not included"

work=$(mktemp -d "${TMPDIR:-/tmp}/unitsplit-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Splits the sample with binary $1 in a fresh directory $2; the echo lines go
# to $2.echo, and every check that does not depend on another binary is made.
split_sample() {
  local binary=$1 dir=$2 status=0
  mkdir "$dir"
  (cd "$dir" && printf "'%s'\n" "$sample" | "$binary" >"$dir.echo" 2>"$dir.err") || status=$?
  [ "$status" -eq 0 ] || fail "$binary exited with $status: $(head -n 1 "$dir.err")"
  [ ! -s "$dir.err" ] || fail "$binary wrote on standard error: $(head -n 1 "$dir.err")"
  local size lines
  size=$(wc -c <"$dir.echo")
  lines=$(wc -l <"$dir.echo")
  { [ "$lines" -gt 0 ] && [ "$size" -eq $((lines * 258)) ]; } ||
    fail "$binary: $lines echo lines in $size bytes, expected 258 bytes a line"
  sed 's/^ //; s/ *$//' "$dir.echo" >"$dir.names"
  [ "$(sort "$dir.names")" = "$(cd "$dir" && ls)" ] || fail "$binary: echoed names and files made differ"
  # The units, in echo order, hold the tail of the sample from its first
  # header on; what was dropped before it is comments and blank lines only.
  (cd "$dir" && while IFS= read -r name; do cat -- "$name"; done <"$dir.names") >"$dir.units"
  local kept dropped
  kept=$(wc -c <"$dir.units")
  dropped=$(($(wc -c <"$sample") - kept))
  tail -c "$kept" "$sample" | cmp -s - "$dir.units" || fail "$binary: the units are not the sample's tail"
  head -c "$dropped" "$sample" | grep -qvE '^([Cc*].*)?$' && fail "$binary: dropped a line that is no comment"
  return 0
}

# Same echo lines and same files as the binary of the build tree.
same_split() {
  cmp -s "$1.echo" "$2.echo" || fail "echo lines of $1 differ from $2"
  diff -r "$1" "$2" >/dev/null || fail "files made in $1 differ from $2"
}

split_sample "$build/unitsplit" "$work/reference"

echo "--- install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/unitsplit" ] || fail "bin/unitsplit not installed"
[ -f "$prefix/share/man/man1/unitsplit.1" ] || fail "share/man/man1/unitsplit.1 not installed"
cmp -s "$prefix/share/man/man1/unitsplit.1" man/unitsplit.1 || fail "installed manual page differs from man/unitsplit.1"
split_sample "$prefix/bin/unitsplit" "$work/installed"
same_split "$work/installed" "$work/reference"

echo "--- manual page lint"
if ! command -v mandoc >/dev/null; then
  { [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; } ||
    fail "mandoc is missing; install it (apt-get install mandoc) and run again"
  export DEBIAN_FRONTEND=noninteractive
  apt_opts=(-y -qq -o DPkg::Lock::Timeout=300)
  { apt-get install "${apt_opts[@]}" mandoc >"$work/apt.log" 2>&1 ||
    { apt-get update -qq >>"$work/apt.log" 2>&1 && apt-get install "${apt_opts[@]}" mandoc >>"$work/apt.log" 2>&1; }; } ||
    fail "mandoc is missing and apt-get could not install it (offline?): $(tail -n 1 "$work/apt.log")"
fi
lint=$(mandoc -Tlint man/unitsplit.1 2>&1) || fail "mandoc -Tlint man/unitsplit.1:"$'\n'"$lint"
[ -z "$lint" ] || fail "mandoc -Tlint man/unitsplit.1:"$'\n'"$lint"

echo "--- Debian package"
{ command -v dpkg-deb >/dev/null && command -v dpkg >/dev/null; } || fail "dpkg and dpkg-deb are needed to build and check the package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(tail -n 3 "$work/cpack.log")"
debs=("$work"/package/*.deb)
{ [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ]; } || fail "cpack made ${#debs[@]} packages, expected one"
deb=${debs[0]}

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/unitsplit ./usr/share/man/man1/unitsplit.1; do
  grep -q " $path\$" <<<"$contents" || fail "$path missing from the package"
done
version=$(sed -n 's/^project(unitsplit VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in project() of CMakeLists.txt"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = unitsplit ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version '$(field Version)' is not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "package architecture is '$(field Architecture)'"
[ "$(field Section)" = devel ] || fail "package section is '$(field Section)'"
field Depends | grep -q '^libc6' || fail "package depends on '$(field Depends)', expected libc6"
{ [ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ]; } || fail "package lacks a maintainer or a description"

# A scratch root with an admin dir of its own: dpkg installs and removes the
# package there with its own bookkeeping, and the machine's package database
# is left alone (checked). The scratch root has no libc6 package, hence
# --force-depends; the binary runs with the machine's libraries.
host_state() { dpkg-query -W -f='${Status}' unitsplit 2>/dev/null || true; }
host_before=$(host_state)
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/status" "$admin/available"
dpkg_scratch() { dpkg --root="$root" --admindir="$admin" --log="$root/dpkg.log" --force-not-root "$@"; }
dpkg_scratch --force-depends --install "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg --install failed: $(tail -n 2 "$work/dpkg.log")"
[ "$(dpkg-query --admindir="$admin" -W -f='${Status}' unitsplit)" = "install ok installed" ] ||
  fail "the package is not installed in the scratch root"
[ -f "$root/usr/share/man/man1/unitsplit.1" ] || fail "the manual page is not in the scratch root"
split_sample "$root/usr/bin/unitsplit" "$work/packaged"
same_split "$work/packaged" "$work/reference"
dpkg_scratch --purge unitsplit >>"$work/dpkg.log" 2>&1 || fail "dpkg --purge failed: $(tail -n 2 "$work/dpkg.log")"
left=$(find "$root" -path "$root/var" -prune -o ! -type d -print | grep -v "^$root/dpkg.log\$" || true)
[ -z "$left" ] || fail "files left after dpkg --purge: $left"
[ -z "$(dpkg-query --admindir="$admin" -W -f='${Status}' unitsplit 2>/dev/null || true)" ] ||
  fail "the scratch root still knows the package after --purge"
[ "$(host_state)" = "$host_before" ] || fail "the machine's package database changed"

echo "install, package and manual page: ok"
