#!/bin/sh
# Guest side of the Linux platform's checks: the library on the rig through
# uvcvideo and hidraw, the benchmark of the library's work per frame on the
# simulated camera and on the real drivers (as a ratio), and what the
# kernel said about the drivers it bound.
LUMENVISTA_PLATFORM=linux linux_guest_checks
rc=$?
sim=$(linux_guest_bench sim) || rc=1
real=$(linux_guest_bench linux) || rc=1
echo "$sim"
echo "$real"
echo "$sim $real" | awk '{
  for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1] "." ++n[kv[1]]] = kv[2] }
  sim = v["deliver_ns.1"] + v["grab_ns.1"]; real = v["deliver_ns.2"] + v["grab_ns.2"]
  printf "library work per frame (hand-off and grab): sim %.1f ms, linux %.1f ms, linux / sim %.2f\n",
    sim / 1e6, real / 1e6, real / sim
  printf "what the linux platform adds to a hand-off: %.0f us, %.1f%% of the library hand-off\n",
    v["platform_ns.2"] / 1e3, 100 * v["platform_ns.2"] / v["deliver_ns.2"] }'
echo "--- kernel log: the drivers bound to the camera"
dmesg | grep -E 'eb1a|Lumenvista|uvcvideo|hid-generic|hidraw' | sed -n '1,6p'
exit $rc
