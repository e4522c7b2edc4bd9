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
  printf "library work per frame, linux / sim: hand-off %.2f, grab %.2f, both %.2f\n",
    v["handoff_ns.2"] / v["handoff_ns.1"], v["grab_ns.2"] / v["grab_ns.1"],
    (v["handoff_ns.2"] + v["grab_ns.2"]) / (v["handoff_ns.1"] + v["grab_ns.1"]) }'
echo "--- kernel log: the drivers bound to the camera"
dmesg | grep -E 'eb1a|Lumenvista|uvcvideo|hid-generic|hidraw' | sed -n '1,6p'
exit $rc
