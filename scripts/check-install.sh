#!/usr/bin/env bash
# Installs the library into a temporary prefix, checks what was installed,
# builds the C and C++ examples against it once through CMake (find_package)
# and once through pkg-config, and runs them and the installed lvcam on the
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
targets=(lumenvista_hd lvcam)
# The GStreamer element when the build has it (GStreamer was found).
gst=0
if grep -q '^LUMENVISTA_GST_FOUND:INTERNAL=1' "$build/CMakeCache.txt"; then
  gst=1
  targets+=(gstlumenvista)
fi
# The Python package when the build made one (python/ is configured only then).
python=""
if [ -d "$build/python" ]; then
  python="$(sed -n 's/^Python_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")"
  [ -n "$python" ] && targets+=(lumenvista_python lumenvista_python_files)
fi
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null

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
  "$prefix/bin/lvcam" "$prefix/share/man/man1/lvcam.1" \
  "$prefix/lib/udev/rules.d/70-lumenvista-hd.rules" \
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

if [ "$gst" = 1 ] && command -v gst-inspect-1.0 >/dev/null; then
  step "installed GStreamer element"
  # Found by its own run path wherever the prefix is; the registry of this
  # check only, in its scratch directory.
  plugin="$(find "$prefix" -name libgstlumenvista.so -print -quit)"
  [ -n "$plugin" ] || fail "libgstlumenvista.so was not installed"
  GST_PLUGIN_PATH="$(dirname "$plugin")" GST_REGISTRY="$work/gst-registry.bin" \
    gst-inspect-1.0 lumenvistasrc >/dev/null || fail "gst-inspect-1.0 does not load $plugin"
fi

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
  run "wait_frames ($way)" "$work/$way/wait_frames" "$work/config/$way-wait" 10
  run "frame_callback ($way)" "$work/$way/frame_callback" "$work/config/$way-callback" 1
  # --help is no configuration path: the usage, and no file made where it
  # runs; another option is refused.
  for example in grab_c grab_cpp wait_frames frame_callback; do
    step "$example --help ($way)"
    mkdir -p "$work/help/$way-$example"
    usage="$(cd "$work/help/$way-$example" && "$work/$way/$example" --help)" ||
      fail "$example --help failed"
    case "$usage" in "usage: "*) ;; *) fail "$example --help printed no usage" ;; esac
    [ -z "$(ls -A "$work/help/$way-$example")" ] || fail "$example --help wrote files"
    status=0
    (cd "$work/help/$way-$example" && "$work/$way/$example" --config x y 2>/dev/null) || status=$?
    [ "$status" = 2 ] || fail "$example took an option as a path (exit $status)"
  done
done

if [ -n "$python" ]; then
  step "python package"
  site="$("$python" -c 'import sys, sysconfig, os; print("lib/python%d.%d/%s" % (sys.version_info[0], sys.version_info[1], os.path.basename(sysconfig.get_path("platlib"))))')"
  [ -f "$prefix/$site/lumenvista/__init__.py" ] || fail "the package is not in $prefix/$site"
  ls "$prefix/$site"/lumenvista/_lumenvista*.so >/dev/null || fail "no extension module installed"
  [ -f "$prefix/$site/lumenvista/__init__.pyi" ] || fail "no type stubs installed"
  mkdir -p "$work/out/python"
  run "python example" env PYTHONPATH="$prefix/$site" PYTHONDONTWRITEBYTECODE=1 \
    XDG_CONFIG_HOME="$work/config/python" "$python" "$root/examples/python/grab_and_plot.py" \
    --no-show --out "$work/out/python/plot.png"
  if "$python" -c 'import matplotlib' 2>/dev/null; then
    [ -s "$work/out/python/plot.png" ] || fail "the python example drew nothing"
  fi
  # The installed module finds the installed library, not the build tree's.
  loaded="$(cd "$work" && env PYTHONPATH="$prefix/$site" PYTHONDONTWRITEBYTECODE=1 "$python" -c \
    'import lumenvista._lumenvista as m, re; print(re.search(r"\S*liblumenvista_hd\S*", open("/proc/self/maps").read()).group(0))')"
  case "$loaded" in "$libdir"/*) ;; *) fail "the module loaded $loaded" ;; esac
else
  step "python package not built: skipped"
fi

step "all good"
