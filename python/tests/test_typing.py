"""The type stubs: the README's examples run and pass mypy --strict, the
package's documented usage type-checks, wrong usage does not, and stubtest
finds the stubs true to the package."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

pytest.importorskip("mypy", reason="mypy (python3-mypy) checks the stubs")

import lumenvista

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"

USAGE = """
from typing import Optional, Tuple
import lumenvista

with lumenvista.Camera(config=None) as cam:
    cam.resolution = 1
    cam.resolution = (1280, 720)
    cam.format = "MJPG"
    cam.format = ("MJPG", 30)
    cam.curve_gamma = [100, 100, 100]
    cam.channel_gains = (60, 50, 40)
    cam.roi = [0, 0, 640, 480]
    cam.roi = None
    cam.exposure = 5
    cam.monochrome = True
    cam.monochrome = 1
    cam.controls["gain"].value = 40
    cam.controls["flip"].value = "mirrored"
    names: list[str] = list(cam.controls)
    cam.stretch = (100, 150)
    cam.stretch = (100, 150, True)
    stretch: lumenvista.Stretch = cam.stretch
    cam.image_format = ["png", "tif"]
    cam.image_format = "png"
    cam.ae_target = 3
    cam.gamma_selection = 2
    size: Tuple[int, int] = cam.resolution
    gammas: Tuple[int, int, int] = cam.curve_gamma
    region: Optional[Tuple[int, int, int, int]] = cam.roi
    code, fps = cam.format
    frame = cam.grab(timeout=None)
    sequence: int = frame.info.sequence
    image = cam.decode(frame)
    counts = image.histograms[1].sum()
    small = lumenvista.resize(image, 320, 180)
    files = cam.save(small, "shot", ["png", "jpeg"])
    for each in cam.stream(count=2):
        each.rgb()
    cam.queue_length = 8
    waiting: int = cam.queue_length
    gain: Optional[int] = frame.info.analog_gain
    def on(raw: lumenvista.RawFrame) -> None:
        size: int = len(raw.data) + raw.width
    cam.on_frame(on)
    cam.on_frame(None)
with lumenvista.Camera(queue=4) as queued:
    pass
"""

WRONG = """
import lumenvista

cam = lumenvista.Camera()
cam.monochrome = "off"  # L5
cam.expsoure = 20  # L6
cam.gain = 5.7  # L7
cam.resolution = "720p"  # L8
cam.grab(timeout="1")  # L9
cam.curve_gamma = 100  # L10
cam.ae_target = 2.5  # L11
cam.stretch = 100  # L12
cam.image_format = 8  # L13
cam.controls["gain"] = 40  # L14
cam.queue_length = "8"  # L15
cam.on_frame(5)  # L16
"""


def _readme_examples():
    """The Python blocks of the README."""
    return re.findall(r"```python\n(.*?)```", README.read_text(), re.S)


# Where the package is, for mypy (which does not read PYTHONPATH) and for
# the programs run elsewhere.
PACKAGE = os.path.dirname(os.path.dirname(os.path.abspath(lumenvista.__file__)))
ENV = dict(os.environ, MYPYPATH=PACKAGE, PYTHONPATH=PACKAGE)


def _mypy(path):
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                           "--cache-dir", os.devnull, "--no-error-summary", str(path)],
                          capture_output=True, text=True, env=ENV, timeout=120)


def test_readme_examples_run_and_type_check(tmp_path):
    examples = _readme_examples()
    assert len(examples) >= 2
    for number, code in enumerate(examples):
        path = tmp_path / ("readme_%d.py" % number)
        path.write_text(code)
        run = subprocess.run([sys.executable, str(path)], capture_output=True, text=True,
                             cwd=str(tmp_path), env=ENV, timeout=120)
        assert run.returncode == 0, (code, run.stderr)
        checked = _mypy(path)
        assert checked.returncode == 0, (code, checked.stdout)


def test_documented_usage_type_checks_and_wrong_usage_does_not(tmp_path):
    (tmp_path / "usage.py").write_text(USAGE)
    checked = _mypy(tmp_path / "usage.py")
    assert checked.returncode == 0, checked.stdout
    (tmp_path / "wrong.py").write_text(WRONG)
    checked = _mypy(tmp_path / "wrong.py")
    flagged = sorted({int(n) for n in re.findall(r"wrong\.py:(\d+): error", checked.stdout)})
    assert flagged == [5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16], checked.stdout


def test_stubtest_finds_the_stubs_true(tmp_path):
    run = subprocess.run([sys.executable, "-m", "mypy.stubtest", "lumenvista"],
                         capture_output=True, text=True, cwd=str(tmp_path), env=ENV, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
