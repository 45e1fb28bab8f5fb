#!/usr/bin/env bash
# Builds the Debian package into directory $1 (default: dist): a release
# build of its own in build-deb/ (or $UNITSPLIT_DEB_BUILD_DIR), compiled and
# linked with the flags the distribution builds its packages with, every
# hardening feature on (fortify, stack protector, relro, bindnow), then
# packed by CPack, which strips the binary.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-dist}
build=${UNITSPLIT_DEB_BUILD_DIR:-build-deb}

command -v dpkg-buildflags >/dev/null ||
  { echo "build-deb: dpkg-buildflags is missing (package dpkg-dev)" >&2; exit 1; }
flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }

# CMake has no place for preprocessor flags of their own: they go with the
# compiler's.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="$(flag CPPFLAGS) $(flag CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flag LDFLAGS)" >/dev/null
cmake --build "$build"
# CPack's staging tree stays in the build directory; only the package goes out.
rm -rf "$build/package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" >/dev/null
mkdir -p "$out"
for deb in "$build"/package/*.deb; do
  cp "$deb" "$out/"
  echo "$out/${deb##*/}"
done
