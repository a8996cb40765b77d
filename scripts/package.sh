#!/usr/bin/env bash
# Builds the window's and the server's Debian packages from a finished build folder, with
# Debian's own tools (debhelper through dpkg-buildpackage): BUILD/package/*.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
build=$(realpath "${1:-build}")
version=$(sed -n 's/^project(trevanto VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$build/package
tree=$out/trevanto-$version

rm -rf "$out"
mkdir -p "$tree"
cp -r packaging/debian "$tree/debian"
# One version for the program and its packages: the project's.
cat >"$tree/debian/changelog" <<CHANGELOG
trevanto ($version) unstable; urgency=medium

  * Trevanto $version.

 -- Trevanto <soporte@trevanto.pe>  $(date -R)
CHANGELOG

(cd "$tree" && TREVANTO_SOURCE=$source TREVANTO_BUILD=$build \
  dpkg-buildpackage --build=binary --no-sign --no-pre-clean --no-check-builddeps >"$out/build.log" 2>&1) ||
  { tail -n 40 "$out/build.log"; exit 1; }
ls "$out"/*.deb
