"""A choice among several simulated cameras, in a process of its own (the
simulated camera's settings are read once per process)."""
import os
import subprocess
import sys

_CHILD = """
import sys, lumenvista
config = sys.argv[1]
found = lumenvista.devices()
print("devices", len(found), [d.chosen for d in found])

def red_over_blue(device):
    with lumenvista.Camera(config=config, device=device) as cam:
        node = cam.platform["video_node"]
        rgb = cam.grab(timeout=5.0).rgb()[:, 128:].astype(float)
        return node, rgb[..., 0].mean() - rgb[..., 2].mean()

# Camera 1 tints its scene red, camera 4 blue: each form of naming reaches
# the camera whose pictures show it.
first_node, first = red_over_blue(None)
for device in (1, found[1].serial, found[1].usb_path, found[1]):
    node, red = red_over_blue(device)
    print("red", node == found[1].video_node, red > first + 20)
node, blue = red_over_blue(found[4].video_node)
print("blue", node == found[4].video_node, blue < first - 20)
node, _ = red_over_blue(None)
print("first again", node == first_node == found[0].video_node)

for bad in (5, -1, "LVSIM9", ""):
    try:
        lumenvista.Camera(config=config, device=bad)
    except lumenvista.NotFoundError:
        print("refused", repr(bad))
try:
    lumenvista.Camera(config=config, device=True)
except TypeError:
    print("refused True")
with lumenvista.Camera(config=config, device=2) as cam:
    try:
        lumenvista.Camera(config=config, device=3)
    except ValueError:
        print("one camera a process")
    with lumenvista.Camera(config=config, device=found[2].serial) as same:
        print("shared", same.name == cam.name)
"""


def test_each_way_of_naming_a_camera_reaches_its_pictures(tmp_path):
    env = dict(os.environ, LUMENVISTA_SIM="devices=5,fps=60")
    env.pop("LUMENVISTA_DEVICE", None)
    run = subprocess.run([sys.executable, "-c", _CHILD, str(tmp_path / "camera")], env=env,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        "devices 5 [True, False, False, False, False]",
        *["red True True"] * 4,
        "blue True True",
        "first again True",
        "refused 5", "refused -1", "refused 'LVSIM9'", "refused ''",
        "refused True",
        "one camera a process",
        "shared True",
    ], run.stderr
