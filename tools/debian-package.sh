#!/usr/bin/env bash
# Builds the Debian package as a packager would: Debian's compiler and
# linker flags with all hardening on, build type None, warnings not fatal;
# runs the tests on that build, then packs it.
#   tools/debian-package.sh [BUILD_DIR]   (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/package}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake does not read CPPFLAGS, so the preprocessor flags (fortify) ride
# along with the compiler's.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure --no-tests=error
rm -f "$dir"/badmark_*.deb
(cd "$dir" && cpack -G DEB)
