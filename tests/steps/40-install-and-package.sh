#!/usr/bin/env bash
# What a user gets: the installed tree, the Debian package and the manual page.
# Uses the release build in ./build (or $UNITSPLIT_BUILD_DIR) and makes the
# package's own hardened build in ./build-deb (packaging/build-deb.sh);
# everything else lives in one temporary directory that is removed at the end,
# and the package is installed with dpkg into a scratch root, never into the
# machine itself. The tools come from tests/steps/00-tools.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
build=${UNITSPLIT_BUILD_DIR:-build}
case $build in /*) ;; *) build=$repo/$build ;; esac
sample=$repo/examples/sample.f

fail() { echo "40-install-and-package: $*" >&2; exit 1; }

{ [ -f "$build/cmake_install.cmake" ] && [ -x "$build/unitsplit" ]; } ||
  fail "no configured release build in $build (tests/steps/10-build-and-test.sh makes it)"
for tool in mandoc groff man lintian dpkg dpkg-deb dpkg-buildflags dpkg-parsechangelog readelf cpack; do
  command -v "$tool" >/dev/null || fail "$tool is missing; tests/steps/00-tools.sh installs it"
done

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
  local before
  before=$(head -c "$dropped" "$sample")
  ! grep -qvE '^([Cc*].*)?$' <<<"$before" || fail "$binary: dropped a line that is no comment"
  return 0
}

# Same echo lines and same files as the binary of the build tree.
same_split() {
  cmp -s "$1.echo" "$2.echo" || fail "echo lines of $1 differ from $2"
  diff -r "$1" "$2" >/dev/null || fail "files made in $1 differ from $2"
}

split_sample "$build/unitsplit" "$work/reference"

version=$(sed -n 's/^project(unitsplit VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in project() of CMakeLists.txt"

# gzip -9n: no name and no time stamp in the header (flags and MTIME zero),
# best compression (XFL 2), and the text of the page itself.
check_compressed_page() {
  [ "$(od -An -tx1 -j3 -N6 "$1" | tr -d ' \n')" = 000000000002 ] ||
    fail "$1 is not compressed with gzip -9n (header $(od -An -tx1 -N10 "$1"))"
  gzip -dc "$1" | cmp -s - man/unitsplit.1 || fail "$1 is not man/unitsplit.1"
}

echo "--- manual page"
# Errors and warnings only: mandoc's style notes depend on the machine's
# manual database (cross references it cannot look up), and one of them is
# wanted: the footer names unitsplit and its version, not the system.
lint=$(mandoc -Tlint -W warning man/unitsplit.1 2>&1) || fail "mandoc -Tlint man/unitsplit.1:"$'\n'"$lint"
[ -z "$lint" ] || fail "mandoc -Tlint man/unitsplit.1:"$'\n'"$lint"
lint=$(groff -mandoc -ww -z man/unitsplit.1 2>&1) || fail "groff -mandoc -ww -z man/unitsplit.1:"$'\n'"$lint"
[ -z "$lint" ] || fail "groff -mandoc -ww -z man/unitsplit.1:"$'\n'"$lint"
footer=$(mandoc -Tascii man/unitsplit.1 | tail -n 1)
grep -q "^unitsplit $version " <<<"$footer" || fail "the page's footer is '$footer', expected unitsplit $version"

echo "--- install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/unitsplit" ] || fail "bin/unitsplit not installed"
page=$prefix/share/man/man1/unitsplit.1.gz
[ -f "$page" ] || fail "share/man/man1/unitsplit.1.gz not installed"
check_compressed_page "$page"
# What a user sees with the prefix's bin on PATH, as the README tells.
found=$(env -u MANPATH PATH="$prefix/bin:/usr/bin:/bin" man -w unitsplit 2>&1) || true
[ "$found" = "$page" ] || fail "man -w unitsplit with $prefix/bin on PATH gives '$found'"
[ ! -e "$prefix/share/doc" ] || fail "a user install holds share/doc, which only the package carries"
split_sample "$prefix/bin/unitsplit" "$work/installed"
same_split "$work/installed" "$work/reference"

echo "--- Debian package"
revision=$(sed -n 's/^set(UNITSPLIT_DEBIAN_REVISION \([0-9]*\) .*/\1/p' cmake/packaging.cmake)
[ -n "$revision" ] || fail "no Debian revision in cmake/packaging.cmake"
[ "$(dpkg-parsechangelog -l packaging/changelog.Debian -S Version)" = "$version-$revision" ] ||
  fail "packaging/changelog.Debian does not start with version $version-$revision"
[ "$(head -n 1 CHANGELOG | cut -d' ' -f1-2)" = "unitsplit $version" ] ||
  fail "CHANGELOG does not start with unitsplit $version"
packaging/build-deb.sh "$work/package" >"$work/build-deb.log" 2>&1 ||
  fail "packaging/build-deb.sh failed:"$'\n'"$(tail -n 5 "$work/build-deb.log")"
debs=("$work"/package/*.deb)
{ [ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ]; } || fail "packaging/build-deb.sh made ${#debs[@]} packages, expected one"
deb=${debs[0]}
[ "${deb##*/}" = "unitsplit_${version}-${revision}_$(dpkg --print-architecture).deb" ] ||
  fail "the package file is named ${deb##*/}"

# Every tag at error or warning level fails the step; they are printed.
status=0
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
{ [ "$status" -eq 0 ] && ! grep -q '^[EW]: ' "$work/lintian.log"; } || fail "lintian found errors or warnings (status $status)"
echo "lintian: no errors or warnings"

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/unitsplit ./usr/share/man/man1/unitsplit.1.gz ./usr/share/doc/unitsplit/copyright \
    ./usr/share/doc/unitsplit/changelog.gz ./usr/share/doc/unitsplit/changelog.Debian.gz; do
  grep -q " $path\$" <<<"$contents" || fail "$path missing from the package"
done
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = unitsplit ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version-$revision" ] || fail "package version '$(field Version)' is not $version-$revision"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "package architecture is '$(field Architecture)'"
[ "$(field Section)" = devel ] || fail "package section is '$(field Section)'"
grep -q '^libc6' <<<"$(field Depends)" || fail "package depends on '$(field Depends)', expected libc6"
{ [ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ]; } || fail "package lacks a maintainer or a description"

# The binary as shipped, seen directly, so that lintian's silence is not
# taken on trust: compiled with fortify and the stack protector, linked with
# relro and bindnow, stripped of symbols and of the compiler's notes.
cxxflags=$(sed -n 's/^CMAKE_CXX_FLAGS:STRING=//p' "${UNITSPLIT_DEB_BUILD_DIR:-build-deb}/CMakeCache.txt")
for flag in -D_FORTIFY_SOURCE= -fstack-protector-strong; do
  grep -q -- "$flag" <<<"$cxxflags" || fail "the package's build does not compile with $flag: $cxxflags"
done
dpkg-deb -x "$deb" "$work/extracted"
shipped=$work/extracted/usr/bin/unitsplit
# Each listing is taken whole before it is searched: grep -q stops reading at
# its first match, and under pipefail the writer's SIGPIPE would count as
# the check failing.
dynamic=$(readelf -dW "$shipped")
grep -q 'BIND_NOW' <<<"$dynamic" || fail "the packaged binary is not linked with -z now"
grep -q 'GNU_RELRO' <<<"$(readelf -lW "$shipped")" || fail "the packaged binary has no RELRO segment"
grep -q '__stack_chk_fail' <<<"$(readelf --dyn-syms -W "$shipped")" || fail "the packaged binary has no stack protector"
# The C library alone: loading the C++ run-time library would cost more at
# start than the whole split of a small source.
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | sort | paste -sd ' ' -)
[ "$needed" = "libc.so.6" ] || fail "the packaged binary needs more than the C library: $needed"
sections=$(readelf -SW "$shipped")
! grep -qE ' \.(symtab|comment|note|debug_[a-z]+) ' <<<"$sections" || fail "the packaged binary is not stripped"
check_compressed_page "$work/extracted/usr/share/man/man1/unitsplit.1.gz"
cmp -s "$work/extracted/usr/share/doc/unitsplit/copyright" packaging/copyright ||
  fail "the packaged copyright file is not packaging/copyright"
gzip -dc "$work/extracted/usr/share/doc/unitsplit/changelog.Debian.gz" | cmp -s - packaging/changelog.Debian ||
  fail "the packaged changelog.Debian.gz is not packaging/changelog.Debian"
gzip -dc "$work/extracted/usr/share/doc/unitsplit/changelog.gz" | cmp -s - CHANGELOG ||
  fail "the packaged changelog.gz is not CHANGELOG"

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
[ -f "$root/usr/share/man/man1/unitsplit.1.gz" ] || fail "the manual page is not in the scratch root"
[ -f "$root/usr/share/doc/unitsplit/copyright" ] || fail "the copyright file is not in the scratch root"
split_sample "$root/usr/bin/unitsplit" "$work/packaged"
same_split "$work/packaged" "$work/reference"
dpkg_scratch --purge unitsplit >>"$work/dpkg.log" 2>&1 || fail "dpkg --purge failed: $(tail -n 2 "$work/dpkg.log")"
left=$(find "$root" -path "$root/var" -prune -o ! -type d -print | grep -v "^$root/dpkg.log\$" || true)
[ -z "$left" ] || fail "files left after dpkg --purge: $left"
[ -z "$(dpkg-query --admindir="$admin" -W -f='${Status}' unitsplit 2>/dev/null || true)" ] ||
  fail "the scratch root still knows the package after --purge"
[ "$(host_state)" = "$host_before" ] || fail "the machine's package database changed"

echo "install, package and manual page: ok"
