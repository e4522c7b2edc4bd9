#!/usr/bin/env bash
# Runs guest scripts under Debian's own kernel in a qemu guest, with the
# kernel's real USB/IP, UVC and HID drivers and the project's programs.
#
# usage: scripts/guest-test.sh [options] [SCRIPT...]
#   -b DIR    build directory with the project's programs (default build/default)
#   -f FILE   also put FILE into the guest's /t (a program brings its shared
#             libraries along); repeatable
#   -M MOD    also load kernel module MOD (with its dependencies); repeatable
#   -a ACCEL  tcg (default) or kvm
#   -c N      guest CPUs (default 2)
#   -m MIB    guest memory (default 1024)
#   -t SEC    time-out for the whole guest run (default 900)
#   -i        an interactive shell on the serial console instead of scripts
# SCRIPTs run in the guest in order (sh, working directory /t, PATH with
# /t); without any, tests/rig/guest/rig-checks.sh (the rig against the
# kernel's drivers) and tests/linux/guest/linux-checks.sh (the library's
# Linux platform on the rig) run. Each script's
# output is framed by "=== guest: NAME ===" and "=== guest: NAME exit N ===".
#
# Installs what it lacks from Debian (qemu-system-x86, busybox-static,
# cpio, kmod, xz-utils, and v4l-utils for v4l2-compliance, which the rig's
# checks run in the guest; with sudo when not root) and extracts the kernel
# package of linux-image-amd64 into a cache (LUMENVISTA_GUEST_CACHE, default
# $XDG_CACHE_HOME/lumenvista-guest) without installing it. The guest's
# work files live in the build directory.
#
# Exit status: that of the first failing script (0 when all passed), 124
# on time-out, 125 when the guest reported no status, 126 when a file put
# into the guest was hidden by its mounts, 2 for bad usage.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/default
accel=tcg
cpus=2
memory=1024
timeout_s=900
interactive=0
files=()
extra_modules=()
while getopts "b:f:M:a:c:m:t:ih" opt; do
  case $opt in
    b) build=$(cd "$OPTARG" && pwd) ;;
    f) files+=("$OPTARG") ;;
    M) extra_modules+=("$OPTARG") ;;
    a) accel=$OPTARG ;;
    c) cpus=$OPTARG ;;
    m) memory=$OPTARG ;;
    t) timeout_s=$OPTARG ;;
    i) interactive=1 ;;
    *) sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
scripts=("$@")
[ ${#scripts[@]} -gt 0 ] || [ $interactive = 1 ] ||
  scripts=("$here/tests/rig/guest/rig-checks.sh" "$here/tests/linux/guest/linux-checks.sh")

started=$(date +%s.%N)
say() { echo "guest-test: $*" >&2; }
elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

# ---- what the host needs -------------------------------------------------
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
packages=(qemu-system-x86 busybox-static cpio kmod xz-utils v4l-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# ---- the kernel, extracted from its package --------------------------------
cache=${LUMENVISTA_GUEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumenvista-guest}
mkdir -p "$cache"
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }'
}
package=$(kernel_package)
if [ -z "$package" ]; then
  $sudo_cmd apt-get update -qq
  package=$(kernel_package)
fi
[ -n "$package" ] || { say "no kernel package behind linux-image-amd64"; exit 2; }
kroot=$cache/$package
if [ ! -f "$kroot/.extracted" ]; then
  say "fetching $package"
  # Kernels of earlier runs are of no more use once Debian has moved on.
  rm -rf "$cache"/linux-image-* "$cache"/*.deb
  (cd "$cache" && apt-get download -q "$package" >/dev/null 2>&1) ||
    (cd "$cache" && $sudo_cmd apt-get update -qq && apt-get download -q "$package" >/dev/null)
  dpkg-deb -x "$cache/${package}"_*.deb "$kroot"
  rm -f "$cache"/*.deb
  kver=$(ls "$kroot/lib/modules")
  depmod -b "$kroot" "$kver"
  touch "$kroot/.extracted"
fi
kver=$(ls "$kroot/lib/modules")
bzimage=$kroot/boot/vmlinuz-$kver
# Under TCG the uncompressed kernel boots through PVH a few seconds sooner
# than the bzImage through the firmware. Debian compresses it with xz.
vmlinux=$kroot/vmlinux
if [ ! -s "$vmlinux" ]; then
  offset=$(LC_ALL=C grep -abo $'\xfd''7zXZ' "$bzimage" | head -1 | cut -d: -f1 || true)
  if [ -n "$offset" ]; then
    tail -c +$((offset + 1)) "$bzimage" | xz -dc >"$vmlinux.part" 2>/dev/null || true
  fi
  if [ -s "$vmlinux.part" ] && [ "$(head -c 4 "$vmlinux.part" | od -An -c | tr -d ' ')" = '177ELF' ]; then
    mv "$vmlinux.part" "$vmlinux"
  else
    rm -f "$vmlinux.part"
  fi
fi
kernel=$bzimage
[ -s "$vmlinux" ] && kernel=$vmlinux

# ---- the initramfs ----------------------------------------------------------
work=$build/guest
root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,dev,proc,sys,tmp,t/scripts,etc,lib64}
cp /bin/busybox "$root/bin/busybox"

# The system's libraries keep their paths; any other (the build's own,
# wherever the build directory is) goes to /t/lib, which the guest's
# LD_LIBRARY_PATH names: a build under /tmp or /dev/shm would be hidden by
# the file systems the guest's init mounts there.
placed=()
copy_libraries() {
  local binary=$1 lib target
  for lib in $(ldd "$binary" | awk '/=> \// { print $3 } /^\t\// { print $1 }'); do
    case $lib in
      /lib/* | /lib64/* | /usr/lib/* | /usr/lib64/*) target=$lib ;;
      *) target=/t/lib/$(basename "$lib") ;;
    esac
    if [ -e "$root$target" ]; then
      cmp -s "$lib" "$root$target" || { say "two libraries named $target"; exit 2; }
      continue
    fi
    mkdir -p "$root$(dirname "$target")"
    cp -L "$lib" "$root$target"
    placed+=("$target")
  done
}
programs=("$build/tools/usbcam/lvusbcam" "$build/tests/rig/rig_guest_checks"
          "$build/tests/linux/guest/linux_guest_checks" "$build/tests/linux/guest/linux_guest_bench"
          "$build/tools/lvcam" /usr/bin/v4l2-compliance)
# The GStreamer element, when built, with gst-launch-1.0 and the core
# elements (fakesink): the guest's checks find them in /t.
if [ -f "$build/gst/libgstlumenvista.so" ] && [ -x /usr/bin/gst-launch-1.0 ]; then
  programs+=("$build/gst/libgstlumenvista.so" /usr/bin/gst-launch-1.0
             "$(pkg-config --variable=pluginsdir gstreamer-1.0)/libgstcoreelements.so")
fi
for f in "${files[@]}"; do programs+=("$f"); done
for p in "${programs[@]}"; do
  if [ ! -f "$p" ]; then
    case $p in
      "$build"/*) say "missing $p (build the project first)" ;;
      *) say "missing $p" ;;
    esac
    exit 2
  fi
  cp "$p" "$root/t/"
  placed+=("/t/$(basename "$p")")
  if [ -x "$p" ] && ldd "$p" >/dev/null 2>&1; then copy_libraries "$p"; fi
done
printf '%s\n' "${placed[@]}" >"$root/etc/placed"

# Modules with their dependencies, in load order, found with the host's
# kmod against the guest kernel's module tree; compressed ones unpacked.
modules=(vhci-hcd uvcvideo usbhid hid-generic "${extra_modules[@]}")
: >"$work/modules.list"
for m in "${modules[@]}"; do
  modprobe -d "$kroot" -S "$kver" --show-depends "$m" | awk '$1 == "insmod" { print $2 }' \
    >>"$work/modules.list"
done
mkdir -p "$root/lib/modules"
: >"$root/etc/modules"
while read -r ko; do
  name=$(basename "$ko")
  case $name in
    *.ko.xz) target=${name%.xz}; xz -dc "$ko" >"$root/lib/modules/$target" ;;
    *.ko.zst) target=${name%.zst}; zstd -qdc "$ko" >"$root/lib/modules/$target" ;;
    *) target=$name; cp "$ko" "$root/lib/modules/$target" ;;
  esac
  # One virtual host controller is enough (the default makes eight).
  args=""
  [ "$target" = vhci-hcd.ko ] && args="nr_hcs=1"
  grep -q "^$target" "$root/etc/modules" || echo "$target $args" >>"$root/etc/modules"
done <"$work/modules.list"

i=0
for s in "${scripts[@]}"; do
  i=$((i + 1))
  cp "$s" "$root/t/scripts/$(printf %02d "$i")-$(basename "$s")"
done

cat >"$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
# The bridge's cross-process mutex lives in POSIX shared memory.
mkdir -p /dev/shm && mount -t tmpfs tmpfs /dev/shm
export PATH=/t:/bin HOME=/tmp TMPDIR=/tmp LD_LIBRARY_PATH=/t/lib
# TCG emulates AVX2 far slower than SSE2: libjpeg-turbo's SSE2 paths
# encode and decode twice as fast in the guest.
export JSIMD_FORCESSE2=1
while read -r m args; do
  insmod /lib/modules/$m $args || echo "GUEST-MODULE-FAILED $m"
done </etc/modules
echo "GUEST-INIT uptime=$(cut -d' ' -f1 /proc/uptime)s"
cd /t
rc=0
# Everything the runner put into the root must still be there after the
# mounts above.
while read -r f; do
  [ -e "$f" ] || { echo "GUEST-MISSING $f"; rc=126; }
done </etc/placed
if [ -f /etc/interactive ]; then
  setsid cttyhack sh -l
else
  for s in /t/scripts/*; do
    name=${s##*/}
    echo "=== guest: $name ==="
    sh "$s" 2>&1
    status=$?
    echo "=== guest: $name exit $status ==="
    [ $rc -eq 0 ] && rc=$status
  done
fi
echo "GUEST-EXIT rc=$rc uptime=$(cut -d' ' -f1 /proc/uptime)s"
sync
poweroff -f
EOF
chmod +x "$root/init"
[ $interactive = 1 ] && touch "$root/etc/interactive"
initrd=$work/initrd.cpio.gz
(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet | gzip -1) >"$initrd"
say "kernel $kver ($(basename "$kernel")), initrd $(($(stat -c %s "$initrd") / 1024)) KiB," \
  "$(wc -l <"$root/etc/modules") modules, accel=$accel cpus=$cpus, prepared in $(elapsed "$started") s"

qemu=(qemu-system-x86_64 -nodefaults -no-user-config -machine q35 -accel "$accel"
      -smp "$cpus" -m "$memory" -display none -no-reboot
      -kernel "$kernel" -initrd "$initrd"
      -append "console=ttyS0,115200 rdinit=/init panic=-1 quiet loglevel=4")
if [ "$accel" = kvm ]; then qemu+=(-cpu host); else qemu+=(-cpu max); fi
if [ $interactive = 1 ]; then
  exec "${qemu[@]}" -serial mon:stdio
fi

log=$work/console.log
booted=$(date +%s.%N)
set +e
timeout "$timeout_s" "${qemu[@]}" -serial stdio </dev/null | tee "$log"
qemu_rc=${PIPESTATUS[0]}
set -e
say "guest ran $(elapsed "$booted") s, whole run $(elapsed "$started") s (qemu status $qemu_rc)"
if [ "$qemu_rc" = 124 ]; then
  say "time-out after $timeout_s s"
  exit 124
fi
rc=$(sed -n 's/.*GUEST-EXIT rc=\([0-9]*\).*/\1/p' "$log" | tail -1)
[ -n "$rc" ] || { say "the guest reported no status"; exit 125; }
exit "$rc"
