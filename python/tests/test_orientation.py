"""Which way up the package's pictures come out: the simulated camera replays
an upright picture with a colour of its own in each corner (as MJPG and as
YUY2), and every array, copy, file and notebook picture of it, raw or
decoded, must show it as the camera sent it, turned only by ``cam.flip``."""
import io
import json
import os
import subprocess
import sys

import pytest

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support")
sys.path.insert(0, SUPPORT)
import orientation_picture as picture  # noqa: E402

# In a process of its own: the simulated camera reads its settings once.
_CHILD = r"""
import io, json, sys
sys.path.insert(0, sys.argv[1])
import orientation_picture as picture
from PIL import Image
import lumenvista
from lumenvista import _lumenvista as _c

def rgb(array):
    return picture.orientation_of_array(array)

seen = {}
with lumenvista.Camera(config=sys.argv[2]) as cam:
    cam.resolution = (1280, 720)
    frame = cam.grab(timeout=5.0)
    while (frame.width, frame.height) != (1280, 720):
        frame = cam.grab(timeout=5.0)
    frame = cam.grab(timeout=5.0)
    seen["frame.array"] = rgb(frame.array[:, :, ::-1])
    seen["frame.rgb()"] = rgb(frame.rgb())
    seen["frame.bgr()"] = rgb(frame.bgr()[:, :, ::-1])
    seen["frame png"] = picture.orientation_of_image(Image.open(io.BytesIO(frame._repr_png_())))
    for path in cam.save(frame, sys.argv[3] + "/raw", ["png", "bmp"]):
        seen["save(frame) " + path[-3:]] = picture.orientation_of_file(path)
    for flip in (0, 1, 2, 3):
        cam.flip = flip
        image = cam.decode(frame)
        key = "flip %d " % flip
        seen[key + "decode().array"] = rgb(image.array[:, :, ::-1])
        seen[key + "decode().rgb()"] = rgb(image.rgb())
        seen[key + "decode() png"] = picture.orientation_of_image(
            Image.open(io.BytesIO(image._repr_png_())))
        formats = ["png", "jpeg", "bmp", "tiff"] if flip == 0 else ["png"]
        for path in cam.save(image, sys.argv[3] + "/decoded%d" % flip, formats):
            seen[key + "save(decode()) " + path[-3:]] = picture.orientation_of_file(path)
        small = lumenvista.resize(image, 640, 360)
        seen[key + "resize().rgb()"] = rgb(small.rgb())
        for path in cam.save(small, sys.argv[3] + "/small%d" % flip, "png"):
            seen[key + "save(resize()) png"] = picture.orientation_of_file(path)
        # An application decoding with the kept mode as it is, through the
        # library's functions alone, gets the same picture.
        block = image.block.copy()
        _c.decode(frame.block, block, cam.name)
        _c.save_file(block, sys.argv[3] + "/library%d" % flip, 4, cam.name)
        seen[key + "library decode png"] = picture.orientation_of_file(
            sys.argv[3] + "/library%d.png" % flip)
    seen["flip kept"] = cam.flip
    # Modes an application sets: 2, for upright files, and the default 0.
    for mode in (2, 0):
        _c.set_flip(mode, cam.name)
        seen["mode %d flip" % mode] = cam.flip
        seen["mode %d decode().rgb()" % mode] = rgb(cam.decode(frame).rgb())
print(json.dumps(seen))
"""

_WAYS = {0: "upright", 1: "mirrored", 2: "upside-down", 3: "both"}


@pytest.mark.parametrize("stream", ["yuy2", "mjpg"])
def test_every_picture_is_the_cameras_turned_only_by_flip(tmp_path, stream):
    pytest.importorskip("PIL")
    replay = tmp_path / "replay"
    picture.make(str(replay), [stream])
    out = tmp_path / "out"
    out.mkdir()
    env = dict(os.environ, LUMENVISTA_SIM="replay=%s,format=%s" % (replay, stream),
               XDG_CONFIG_HOME=str(tmp_path / "config"))
    run = subprocess.run([sys.executable, "-c", _CHILD, SUPPORT, str(tmp_path / "camera"),
                          str(out)], env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    seen = json.loads(run.stdout)
    assert seen.pop("flip kept") == 3  # the decode gives the setting back as it was
    expected = {key: "upright" for key in ("frame.array", "frame.rgb()", "frame.bgr()",
                                           "frame png", "save(frame) png", "save(frame) bmp",
                                           "mode 2 decode().rgb()", "mode 0 decode().rgb()")}
    expected.update({"mode 2 flip": 0, "mode 0 flip": 0})
    for flip, way in _WAYS.items():
        files = ["png", "jpg", "bmp", "tif"] if flip == 0 else ["png"]
        for path in (["decode().array", "decode().rgb()", "decode() png", "resize().rgb()",
                      "save(resize()) png", "library decode png"] +
                     ["save(decode()) " + f for f in files]):
            expected["flip %d %s" % (flip, path)] = way
    assert seen == expected
