"""Values given to the camera are checked, never coerced: a flag is a bool
(or 0/1), a whole-number setting an integer, a value beyond the camera's
range or C's a ValueError naming the range, an unknown attribute an
AttributeError; exposures are rounded to the camera's tenth of a
millisecond by one rule, the one lvcam and its web view use."""
import fractions
import math

import numpy as np
import pytest

import lumenvista

FLAGS = ["monochrome", "auto_exposure", "fixed_waits", "flatfield", "auto_save"]


@pytest.fixture(scope="module")
def config(tmp_path_factory):
    return str(tmp_path_factory.mktemp("values") / "camera")


@pytest.fixture(scope="module")
def cam(config):
    """One camera for the module: each test leaves what it checks as it was
    or compares with what it found."""
    with lumenvista.Camera(config=config) as camera:
        yield camera


@pytest.mark.parametrize("name", FLAGS)
def test_flags_take_bools_and_refuse_anything_else(cam, name):
    before = getattr(cam, name)
    for wrong in ["off", "no", "", 2, -1, 0.0, 1.0, None, []]:
        with pytest.raises(TypeError, match=name):
            setattr(cam, name, wrong)
        assert getattr(cam, name) is before, wrong
    for value, meant in [(not before, not before), (np.bool_(before), before), (1, True), (0, False)]:
        if name == "auto_exposure" and isinstance(value, int) and not isinstance(value, bool):
            continue  # each switch waits 400 ms in the camera; the bools showed it
        setattr(cam, name, value)
        assert getattr(cam, name) is meant, value


def test_unknown_attributes_are_refused(cam):
    before = cam.exposure
    for name in ["expsoure", "brightnes", "_config"]:
        with pytest.raises(AttributeError):
            setattr(cam, name, 20)
        assert not hasattr(cam, name)
    assert cam.exposure == before


WHOLE = [("gain", 64), ("contrast", 3), ("saturation", 9), ("gamma_selection", 2),
         ("ae_target", 5), ("workers", 4), ("flip", 1)]


@pytest.mark.parametrize("name,good", WHOLE)
def test_whole_number_settings_take_integers_only(cam, name, good):
    before = getattr(cam, name)
    for wrong in [good + 0.7, float(good), True, str(good), None]:
        with pytest.raises(TypeError, match=name):
            setattr(cam, name, wrong)
        assert getattr(cam, name) == before, wrong
    setattr(cam, name, np.int64(good))
    assert getattr(cam, name) == good


BEYOND = [
    ("workers", 10**10, r"1\.\.16"),
    ("workers", -2**40, r"1\.\.16"),
    ("gain", 10**10, r"0\.\.128"),
    ("contrast", -10**12, r"0\.\.15"),
    ("flip", 2**64, r"0\.\.3"),
    ("exposure", 1e300, r"0\.0\.\.33\.2 ms"),
    ("exposure", math.nan, "finite"),
    ("exposure", math.inf, "finite"),
    ("roi", (0, 0, 10**10, 4), r"1\.\.2147483647"),
    ("channel_gains", (10**10, 50, 50), r"0\.\.99"),
    ("curve_gamma", (100, 10**10, 100), r"20\.\.150"),
    ("resolution", 10**10, "no resolution"),
    ("format", "MJP\u20ac", "four ASCII"),
    ("format", ("MJPG", -5), "frames per second"),
]


def test_values_beyond_the_camera_or_c_raise_value_error_naming_the_range(cam):
    for name, value, words in BEYOND:
        before = getattr(cam, name)
        with pytest.raises(ValueError, match=words):
            setattr(cam, name, value)
        assert getattr(cam, name) == before, name
    calls = [
        (lambda: cam.grab(timeout=1e10), r"0\.\.2147483\.647 s"),
        (lambda: cam.grab(timeout=-1), r"0\.\.2147483\.647 s.*None"),
        (lambda: cam.grab(timeout=math.nan), "finite"),
        (lambda: cam.stream(count=-1), r"0\.\."),
        (lambda: cam.save_configuration(10**10), r"0\.\.25"),
        (lambda: cam.load_configuration(-1), r"0\.\.25"),
        (lambda: lumenvista.resize(cam.grab(timeout=2.0), 10**5, 10**5), r"1\.\.65535"),
        (lambda: lumenvista.Camera(10**10), r"0\.\.2147483647"),
    ]
    for call, words in calls:
        with pytest.raises(ValueError, match=words):
            call()
    with pytest.raises(TypeError, match="timeout"):
        cam.grab(timeout="1")


# (given, taken) in milliseconds: the nearest tenth, a half upwards.
EXPOSURES = [(5.55, 5.6), (5.45, 5.5), (5.54, 5.5), (2.3, 2.3), (0.04, 0.0), (0.05, 0.1),
             (33.24, 33.2), (10, 10.0), (np.float32(5.55), 5.6), (fractions.Fraction(111, 20), 5.6),
             (-0.04, 0.0)]


def test_exposure_takes_the_nearest_tenth_by_one_rule(cam, config):
    for given, taken in EXPOSURES:
        cam.exposure = given
        assert cam.exposure == taken, given
    for refused in [33.25, -0.05, 40]:
        with pytest.raises(ValueError, match=r"outside the camera's range 0\.0\.\.33\.2 ms"):
            cam.exposure = refused
        assert cam.exposure == 0.0
    for wrong in [True, "5", None]:
        with pytest.raises(TypeError, match="exposure"):
            cam.exposure = wrong
    # What the camera holds, and a set keeps, is that tenth exactly.
    cam.exposure = 5.55
    cam.save_configuration(1)
    held = open(config + "b.txt", "rb").read()[14:16]
    assert int.from_bytes(held, "little") == 56
    assert cam.exposure_range == (0.0, 33.2, 0.1)


def test_sequences_take_whole_numbers(cam):
    cam.curve_gamma = [80, 100, 120]
    assert cam.curve_gamma == (80, 100, 120)
    cam.channel_gains = [10, 50, 90]
    assert cam.channel_gains == (10, 50, 90)
    for name, wrong, error in [("curve_gamma", (80.5, 100, 100), TypeError),
                               ("curve_gamma", (80, 100), ValueError),
                               ("curve_gamma", 100, TypeError),
                               ("channel_gains", (10, 50, "90"), TypeError),
                               ("roi", (0, 0, 64.0, 48), TypeError),
                               ("resolution", (1280.0, 720), TypeError),
                               ("resolution", True, TypeError)]:
        before = getattr(cam, name)
        with pytest.raises(error):
            setattr(cam, name, wrong)
        assert getattr(cam, name) == before, (name, wrong)
