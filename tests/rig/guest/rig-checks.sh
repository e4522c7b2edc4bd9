#!/bin/sh
# Guest side of the USB rig's checks: the checks themselves, then what the
# kernel said about the drivers it bound to the camera.
rig_guest_checks
rc=$?
echo "--- kernel log: the drivers bound to the camera (its first plug)"
dmesg | grep -E 'eb1a|Lumenvista|uvcvideo|hid-generic|hidraw' | sed -n '1,5p'
exit $rc
