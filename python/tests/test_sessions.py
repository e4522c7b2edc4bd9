"""Cameras of one process share the library's one session: making a Camera
again, a Camera that fails, or closing one of two ends nothing another
holds. And the package writes the configuration only when asked."""
import gc
import os
import subprocess
import sys

import pytest

import lumenvista


def _set_file(config, number):
    return config + chr(ord("a") + number) + ".txt"


def test_a_camera_made_again_in_a_notebook_cell_still_grabs(tmp_path):
    config = str(tmp_path / "camera")
    cam = lumenvista.Camera(config=config)
    cam = lumenvista.Camera(config=config)  # the first object goes once this one is made
    try:
        frame = cam.grab(timeout=2.0)
        assert frame.array.shape == (1080, 1920, 3) and cam.streaming
    finally:
        cam.close()


def test_closing_one_of_two_cameras_leaves_the_other(tmp_path):
    config = str(tmp_path / "camera")
    first = lumenvista.Camera(config=config)
    second = lumenvista.Camera()  # no path given: the running session's
    try:
        first.exposure = 12.5
        assert second.exposure == 12.5  # one camera, two handles on it
        first.close()
        first.close()
        with pytest.raises(lumenvista.NotFoundError, match="closed"):
            first.grab(timeout=2.0)
        with pytest.raises(lumenvista.NotFoundError, match="closed"):
            first.gain = 30
        assert second.streaming
        second.grab(timeout=2.0)
        assert second.exposure == 12.5
    finally:
        second.close()
    # The last one ended the session: the next Camera starts a new one,
    # with the settings the disk holds (none saved: the camera's own).
    with lumenvista.Camera(config=config) as cam:
        cam.grab(timeout=2.0)
        assert cam.exposure == 2.0


def test_a_camera_collected_while_another_opens_leaves_it_streaming(tmp_path, monkeypatch):
    # A Camera in a reference cycle goes when the collector runs, which can
    # be in the middle of opening another one: after that one's resume, say.
    config = str(tmp_path / "camera")
    cycle = [lumenvista.Camera(config=config)]
    cycle.append(cycle)
    del cycle
    gc.disable()
    try:
        resume = lumenvista._c.resume

        def resume_then_collect(name):
            result = resume(name)
            gc.collect()
            return result

        monkeypatch.setattr(lumenvista._c, "resume", resume_then_collect)
        with lumenvista.Camera(config=config) as cam:
            monkeypatch.undo()
            assert cam.streaming
            cam.grab(timeout=2.0)
    finally:
        gc.enable()


def test_a_camera_that_fails_ends_no_other(tmp_path):
    config = str(tmp_path / "camera")
    with lumenvista.Camera(config=config) as cam:
        with pytest.raises(lumenvista.NotFoundError, match="no camera 1"):
            lumenvista.Camera(1, config=config)
        # Another configuration path while the session runs is refused:
        # the library keeps one for every camera.
        with pytest.raises(ValueError, match="close every Camera"):
            lumenvista.Camera(config=str(tmp_path / "other"))
        cam.grab(timeout=2.0)
        assert cam.streaming
    assert not os.path.exists(str(tmp_path / "other"))


_SESSION = """
import lumenvista
with lumenvista.Camera() as cam:
    print(cam.monochrome, cam.exposure, cam.resolution)
    cam.monochrome = True
    cam.exposure = 25
    cam.resolution = (1280, 720)
"""


def test_a_session_writes_nothing_and_the_next_one_starts_afresh(tmp_path):
    home = tmp_path / "config"  # XDG_CONFIG_HOME (conftest)
    runs = [subprocess.run([sys.executable, "-c", _SESSION], capture_output=True, text=True,
                           timeout=60) for _ in range(2)]
    for run in runs:
        assert run.returncode == 0, run.stderr
        assert run.stdout.split() == ["False", "2.0", "(1920,", "1080)"]
    assert not home.exists()  # not even the directory


def test_a_saved_set_keeps_what_was_saved_until_saved_again(tmp_path):
    config = str(tmp_path / "settings" / "camera")  # its directory is made by the save
    with lumenvista.Camera(config=config) as cam:
        assert not cam.auto_save
        cam.exposure, cam.contrast = 10, 5
        cam.save_configuration(3)
        saved = open(_set_file(config, 3), "rb").read()
        assert saved[14:16] == (100).to_bytes(2, "little")  # tenths of a millisecond
        cam.exposure, cam.contrast = 25, 12
    assert open(_set_file(config, 3), "rb").read() == saved
    with lumenvista.Camera(config=config) as cam:
        assert cam.current_configuration == 3
        assert (cam.exposure, cam.contrast) == (10.0, 5)
        # Asked for, the save at the end is made: into the current set.
        cam.auto_save = True
        cam.exposure = 25
    assert open(_set_file(config, 3), "rb").read()[14:16] == (250).to_bytes(2, "little")


def test_loading_a_set_never_saved_raises_and_changes_nothing(tmp_path):
    config = str(tmp_path / "camera")
    with lumenvista.Camera(config=config) as cam:
        cam.exposure = 7.5
        with pytest.raises(FileNotFoundError, match="set 4 has not been saved"):
            cam.load_configuration(4)
        assert cam.exposure == 7.5 and cam.current_configuration == 0
        cam.save_configuration(4)
        cam.exposure = 3
        cam.load_configuration(4)
        assert cam.exposure == 7.5
    assert sorted(os.listdir(tmp_path)) == ["camera", "camerae.txt"]


def test_a_save_that_could_not_be_written_raises(tmp_path):
    with lumenvista.Camera(config="/proc/x") as cam:
        with pytest.raises(lumenvista.WriteError, match="/proc/xb.txt") as error:
            cam.save_configuration(1)
        assert error.value.code == -5 and isinstance(error.value, OSError)


_UNPLUGGED = """
import sys, lumenvista
cam = lumenvista.Camera(config=sys.argv[1])
frames = list(cam.stream(timeout=5.0))  # until the camera stops
try:
    lumenvista.Camera(config=sys.argv[1])
except lumenvista.NotFoundError as error:
    print(len(frames) > 0, error)
cam.close()
"""


def test_a_camera_made_after_an_unplug_searches_for_it_again(tmp_path):
    # The simulated camera unplugs itself after its 60th frame and stays
    # away; the new Camera's resume finds it gone, and it is searched for.
    env = dict(os.environ, LUMENVISTA_SIM="fps=100,unplug=60")
    run = subprocess.run([sys.executable, "-c", _UNPLUGGED, str(tmp_path / "camera")], env=env,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "True no camera 0 found (0 registered)", run.stdout
