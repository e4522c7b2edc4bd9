"""Controls by name: the names, order, ranges and defaults lvcam gives them,
values set by name that lvcam reads back by the same name, the values
refused before the camera takes them, and the controls that only lvcam had."""
import json
import os
import subprocess

import numpy as np
import pytest

import lumenvista

LVCAM = os.environ.get("LVCAM")
needs_lvcam = pytest.mark.skipif(not LVCAM, reason="LVCAM names no lvcam program")

# A value other than the default for every control configuration sets keep
# (but auto exposure, which leaves exposure and gain to the camera).
CHANGES = {"resolution": "1280x720", "exposure": 2.3, "gain": 40, "ae_target": 3,
           "gamma_selection": 2, "contrast": 10, "saturation": 3, "red_gain": 60,
           "blue_gain": 40, "flip": "mirrored", "image_format": ["png", "tif"]}


def _lvcam(*args):
    run = subprocess.run([LVCAM, *args], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


@needs_lvcam
def test_every_control_is_lvcams_by_name_order_range_and_default(cam, tmp_path):
    info = _lvcam("info", "--json", "-c", str(tmp_path / "lvcam" / "camera"))["controls"]
    assert list(cam.controls) == list(info)
    for name, control in cam.controls.items():
        # The values are compared by the next test: the camera holds some
        # (monochrome) from the tests before in this process.
        mine = control.as_dict()
        assert type(mine.pop("value")) is type(info[name].pop("value")), name
        assert mine == info[name], name
    gain = cam.controls["gain"]
    assert (gain.name, gain.type, gain.range, gain.unit, gain.default) == \
        ("gain", "integer", (0, 128, 1), None, 20)
    assert cam.controls["exposure"].unit == "ms" and cam.controls["gamma_red"].unit == "%"


@needs_lvcam
def test_values_set_by_name_are_what_lvcam_reads_by_that_name(cam, tmp_path):
    for name, value in CHANGES.items():
        cam.controls[name].value = value
    assert {name: cam.controls[name].value for name in CHANGES} == CHANGES
    cam.save_configuration(3)
    got = _lvcam("get", "--json", "-c", str(tmp_path / "camera"), *CHANGES)
    assert got == CHANGES
    # The attributes read the same camera.
    assert (cam.gain, cam.ae_target, cam.gamma_selection, cam.resolution, cam.image_format) == \
        (40, 3, 2, (1280, 720), ("png", "tif"))


def test_refused_values_raise_and_change_nothing(cam):
    controls = cam.controls
    with pytest.raises(KeyError, match="no control 'shutter'"):
        controls["shutter"]
    with pytest.raises(KeyError, match="it is called gain"):
        controls["analog_gain"]
    before = {name: c.value for name, c in controls.items()}
    cases = [
        ("contrast", 16, ValueError, "contrast: 16 is outside the camera's range 0..15"),
        ("gain", -1, ValueError, "outside the camera's range 0..128"),
        ("exposure", 33.3, ValueError, "outside the camera's range 0..33.2"),
        ("exposure", float("nan"), ValueError, "outside"),
        ("ae_target", 16, ValueError, "outside the camera's range 0..15"),
        ("stretch_low", 255, ValueError, "outside the camera's range 0..254"),
        ("flip", "sideways", ValueError, "'sideways' is not offered (normal, mirrored, "),
        ("resolution", "640x480", ValueError, "is not offered (1920x1080, 1280x720)"),
        ("stream_format", "h264", ValueError, "not offered"),
        ("image_format", ["png", "gif"], ValueError, "'gif' is not offered (jpg, bmp, png, tif)"),
        ("image_format", "png", TypeError, "a list of texts"),
        ("contrast", 7.5, TypeError, "whole number"),
        ("contrast", True, TypeError, "whole number"),
        ("exposure", "5", TypeError, "must be a number"),
        ("monochrome", 1, TypeError, "True or False"),
        ("flip", 1, TypeError, "a text"),
    ]
    for name, value, error, words in cases:
        with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)")):
            controls[name].value = value
    assert {name: c.value for name, c in controls.items()} == before
    controls["stretch_high"].value = 100
    with pytest.raises(ValueError, match=r"stretch_low must stay below stretch_high \(100\)"):
        controls["stretch_low"].value = 100
    assert cam.stretch == (0, 100, False)


def test_stretch_ae_target_and_image_format_reach_the_library(cam, tmp_path):
    frame = cam.grab(timeout=2.0)
    plain = cam.decode(frame).array
    cam.stretch = (100, 150)
    assert cam.controls["stretch_low"].value == 100 and cam.stretch == (100, 150, False)
    stretched = cam.decode(frame).array
    # Levels below 100 and above 150 are cut to the ends.
    assert np.count_nonzero(stretched == 0) > np.count_nonzero(plain < 100) * 0.99
    assert np.count_nonzero(stretched == 255) >= np.count_nonzero(plain > 150)
    cam.controls["stretch_automatic"].value = True
    assert cam.stretch.automatic and cam.stretch[:2] == (100, 150)
    with pytest.raises(ValueError):
        cam.stretch = (150, 100)

    cam.ae_target = 3
    assert cam.controls["ae_target"].value == 3 and cam.ae_target_range == (0, 15, 1)
    cam.image_format = ("png", "tiff")
    assert cam.controls["image_format"].value == ["png", "tif"]
    with pytest.raises(ValueError):
        cam.image_format = ["gif"]
    # Both are what the saved set keeps (bytes 6 and 24).
    cam.save_configuration(1)
    kept = (tmp_path / "camerab.txt").read_bytes()
    assert (kept[6], kept[24]) == (3, 4 | 2)


def test_gamma_is_a_deprecated_name_of_gamma_selection(cam):
    with pytest.warns(DeprecationWarning, match="gamma_selection"):
        cam.gamma = 2
    assert cam.gamma_selection == 2 == cam.controls["gamma_selection"].value
    with pytest.warns(DeprecationWarning):
        assert cam.gamma == 2


def test_a_control_of_a_camera_that_is_gone_raises(tmp_path):
    cam = lumenvista.Camera(config=str(tmp_path / "camera"))
    controls = cam.controls
    cam.close()
    for name in ("gain", "exposure", "flip", "monochrome", "image_format", "stretch_low"):
        with pytest.raises(lumenvista.NotFoundError):
            controls[name].value
