#!/usr/bin/env bash
# Installs the library into a temporary prefix, checks what was installed,
# builds the two examples against it once through CMake (find_package) and
# once through pkg-config, and runs all four and the installed lvcam on the
# simulated camera.
#
#   scripts/check-install.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/default when it is configured; otherwise a
# library-only build is made in build/install-check.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
jobs=8

if [ $# -ge 1 ]; then
  build="$1"
elif [ -f "$root/build/default/CMakeCache.txt" ]; then
  build="$root/build/default"
else
  build="$root/build/install-check"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMENVISTA_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j"$jobs" --target lumenvista_hd lvcam >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/lumenvista-install-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

step() { printf '== %s\n' "$*"; }
fail() {
  printf 'check-install: %s\n' "$*" >&2
  exit 1
}

step "install into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

step "installed files"
libdir="$(dirname "$(find "$prefix" -name 'liblumenvista_hd.so' -print -quit)")"
[ -n "$libdir" ] && [ -d "$libdir" ] || fail "liblumenvista_hd.so was not installed"
for file in "$prefix/include/lumenvista/hdcam.h" "$prefix/include/lumenvista/hdcam_ext.h" \
  "$prefix/bin/lvcam" "$prefix/lib/udev/rules.d/70-lumenvista-hd.rules" \
  "$libdir/cmake/LumenvistaHD/LumenvistaHDConfig.cmake" \
  "$libdir/cmake/LumenvistaHD/LumenvistaHDConfigVersion.cmake" \
  "$libdir/pkgconfig/lumenvista-hd.pc"; do
  [ -e "$file" ] || fail "missing $file"
done
soname="$(readelf -d "$libdir/liblumenvista_hd.so" | sed -n 's/.*SONAME.*\[\(.*\)\].*/\1/p')"
[ "$soname" = "liblumenvista_hd.so.1" ] || fail "SONAME is '$soname'"
[ -L "$libdir/liblumenvista_hd.so.1" ] || fail "no liblumenvista_hd.so.1 link"
ls "$libdir"/liblumenvista_hd.so.1.* >/dev/null || fail "no versioned library file"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
version="$(pkg-config --modversion lumenvista-hd)"
[ -n "$version" ] || fail "pkg-config does not know lumenvista-hd"
echo "lumenvista-hd $version, SONAME $soname"

# Each run gets its own configuration; the simulated camera is the device.
run() {
  local label="$1"
  shift
  step "run $label"
  "$@" || fail "$label failed"
}

step "examples through CMake"
cmake -S "$root/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/cmake" -j"$jobs" >/dev/null

step "examples through pkg-config"
mkdir -p "$work/pkgconfig"
make -s -C "$root/examples" OUT="$work/pkgconfig" >/dev/null

mkdir -p "$work/config"
run "installed lvcam" "$prefix/bin/lvcam" list --config "$work/config/lvcam/camera"
for way in cmake pkgconfig; do
  mkdir -p "$work/out/$way"
  run "grab_c ($way)" "$work/$way/grab_c" "$work/config/$way-c" "$work/out/$way/c"
  [ -s "$work/out/$way/c.jpg" ] && [ -s "$work/out/$way/c.png" ] || fail "grab_c wrote nothing"
  run "grab_cpp ($way)" "$work/$way/grab_cpp" "$work/config/$way-cpp" "$work/out/$way/cpp" 5
  [ -s "$work/out/$way/cpp.png" ] || fail "grab_cpp wrote nothing"
done

step "all good"
