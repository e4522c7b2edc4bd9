"""Controls by name: the names, order, ranges and defaults lvcam gives them,
values set by name that lvcam reads back by the same name, the values
refused before the camera takes them, and the controls that only lvcam had."""
import json
import os
import subprocess

import numpy as np
import pytest

import lumenvista
from lumenvista import ArgumentError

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
        ("contrast", 16, ArgumentError, "contrast 16 is outside 0..15"),
        ("gain", -1, ArgumentError, "gain -1 is outside 0..128"),
        ("exposure", 33.3, ArgumentError,
         "exposure 33.3 ms is outside the camera's range 0.0..33.2 ms"),
        ("exposure", float("nan"), ValueError, "exposure must be a finite number"),
        ("ae_target", 16, ArgumentError, "ae_target 16 is outside 0..15"),
        ("stretch_low", 255, ArgumentError, "stretch_low 255 is outside 0..254"),
        ("red_gain", 100, ArgumentError, "red_gain 100 is outside 0..99"),
        ("gamma_green", 19, ArgumentError, "gamma_green 19 is outside 20..150"),
        ("flip", "sideways", ValueError, "'sideways' is not offered (normal, mirrored, "),
        ("resolution", "640x480", ValueError, "is not offered (1920x1080, 1280x720)"),
        ("stream_format", "h264", ValueError, "not offered"),
        ("image_format", ["png", "gif"], ValueError, "'gif' is not offered (jpg, bmp, png, tif)"),
        ("image_format", "png", TypeError, "a list of texts"),
        ("contrast", 7.5, TypeError, "whole number"),
        ("contrast", True, TypeError, "whole number"),
        ("exposure", "5", TypeError, "exposure takes a number"),
        ("monochrome", "off", TypeError, "True or False"),
        ("stretch_automatic", 2, TypeError, "True or False"),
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


# (control, given, read): what the attribute of the same control takes, a
# control takes and reads back alike.
TAKEN = [("exposure", 5.55, 5.6), ("exposure", 5.45, 5.5), ("exposure", np.float32(2.3), 2.3),
         ("gain", np.int64(40), 40), ("monochrome", 1, True),
         ("monochrome", np.bool_(False), False), ("stretch_automatic", 1, True),
         ("stretch_automatic", 0, False)]


def test_a_control_takes_values_by_the_attributes_rules(cam):
    for name, given, read in TAKEN:
        cam.controls[name].value = given
        assert cam.controls[name].value == read and type(cam.controls[name].value) is type(read)
    assert cam.exposure == 2.3 and cam.gain == 40
    # The new attributes are as strict as the others.
    refused = [("stretch", (100.5, 150), TypeError), ("stretch", (0, 100, "yes"), TypeError),
               ("stretch", 100, TypeError), ("stretch", (1, 2, 3, 4), ValueError),
               ("stretch", (0, 256), ValueError), ("ae_target", 3.0, TypeError),
               ("gamma_selection", True, TypeError), ("image_format", [8], TypeError),
               ("image_format", 8, TypeError)]
    for name, wrong, error in refused:
        before = getattr(cam, name)
        with pytest.raises(error, match=name.split("_")[0]):
            setattr(cam, name, wrong)
        assert getattr(cam, name) == before, (name, wrong)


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
