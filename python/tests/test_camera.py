"""The package against the simulated camera: frames as views, their facts,
waiting, controls with ranges, the finished image, files and formats."""
import os
import struct
import subprocess
import sys
import threading
import time
import zlib

import numpy as np
import pytest

import lumenvista


def _signature(row):
    """The frame number the simulated scene draws at the start of every row."""
    value = 0
    for cell in range(16):
        b, g, r = (int(v) for v in row[cell * 8 + 4])
        if min(b, g, r) > 160:
            value |= 1 << cell
    return value


def test_frame_is_a_top_row_first_view_of_the_library_buffer(cam):
    frame = cam.grab(timeout=2.0)
    a = frame.array
    assert a.shape == (1080, 1920, 3) and a.dtype == np.uint8
    assert np.shares_memory(a, frame.block) and a.strides[0] == -1920 * 3
    stored = frame.block[512:512 + 1080 * 5760].reshape(1080, 1920, 3)
    # The library stores the bottom row first: the view's top row is the last one stored.
    assert np.array_equal(a[0], stored[-1]) and np.array_equal(a[-1], stored[0])
    assert np.array_equal(frame.rgb(), a[:, :, ::-1]) and frame.rgb().flags.c_contiguous
    assert np.array_equal(frame.bgr(), a)
    assert _signature(a[0]) == frame.info.sequence & 0xFFFF


def test_waited_frames_carry_rising_sequences_and_times(cam):
    frames = list(cam.stream(count=5, timeout=2.0))
    sequences = [f.info.sequence for f in frames]
    stamps = [f.info.timestamp for f in frames]
    assert sequences == sorted(set(sequences))
    assert stamps == sorted(stamps) and stamps[0] > 0
    for before, after in zip(frames, frames[1:]):
        assert after.info.dropped == after.info.sequence - before.info.sequence - 1
    assert all(f.info.format == "YUY2" for f in frames)
    # The timestamps are CLOCK_MONOTONIC nanoseconds.
    assert abs(time.clock_gettime_ns(time.CLOCK_MONOTONIC) - stamps[-1]) < 5e9


def test_grab_into_reuses_the_buffer_and_poll_does_not_wait(cam):
    first = cam.grab(timeout=2.0)
    block = first.block
    second = cam.grab(timeout=2.0, into=first)
    assert second.block is block and second.info.sequence > first.info.sequence
    # The frame was taken: a poll gives nothing, or a newer frame (one may
    # arrive between two polls on a busy machine, but not before each of
    # twenty, unless a poll waits for one).
    polled = [cam.poll() for _ in range(20)]
    assert all(p is None or p.info.sequence > second.info.sequence for p in polled)
    assert any(p is None for p in polled)


def test_grab_releases_the_interpreter_while_it_waits(cam):
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.001)

    thread = threading.Thread(target=tick)
    thread.start()
    try:
        for _ in range(5):
            cam.grab(timeout=2.0)
    finally:
        stop.set()
        thread.join()
    assert len(ticks) > 20  # 5 frames at 60 per second leave ~80 ms to run in


def test_waiting_ends_at_the_time_out_and_when_stopped(cam):
    cam.suspend()
    with pytest.raises(lumenvista.StoppedError) as stopped:
        cam.grab(timeout=5.0)
    assert stopped.value.code == -6
    assert list(cam.stream(timeout=1.0)) == []
    cam.resume()
    cam.format = ("YUY2", 5)
    cam.resolution = (1280, 720)
    cam.grab(timeout=2.0)
    started = time.monotonic()
    with pytest.raises(lumenvista.NoFrameError):
        cam.grab(timeout=0.05)  # the next frame is 200 ms away
    assert time.monotonic() - started < 0.19
    with pytest.raises(lumenvista.NoFrameError):
        cam.grab(timeout=0)  # does not wait
    assert cam.grab(timeout=None).info.sequence > 0  # waits as long as it takes


_UNPLUGGED = """
import sys, lumenvista
with lumenvista.Camera(config=sys.argv[1]) as cam:
    frames = list(cam.stream(timeout=5.0))  # until the camera stops
    try:
        cam.grab(timeout=5.0)
    except lumenvista.StoppedError as stopped:
        print(len(frames) > 0, stopped.code, cam.streaming)
"""


def test_an_unplugged_camera_raises_stopped_error(tmp_path):
    # The simulated camera unplugs itself after its 60th frame, in a process
    # of its own (the setting is read once per process).
    env = dict(os.environ, LUMENVISTA_SIM="fps=100,unplug=60")
    started = time.monotonic()
    run = subprocess.run([sys.executable, "-c", _UNPLUGGED, str(tmp_path / "camera")], env=env,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["True", "-6", "False"], run.stderr
    assert time.monotonic() - started < 15  # not one time-out after another


def test_controls_hold_their_ranges(cam):
    lo, hi, _ = cam.exposure_range
    cam.exposure = 5.0
    assert cam.exposure == pytest.approx(5.0)
    cases = [("exposure", hi + 1), ("exposure", lo - 1), ("gain", 129), ("contrast", 16),
             ("saturation", -1), ("gamma_selection", 3), ("ae_target", 16), ("flip", 4),
             ("workers", 0)]
    for name, value in cases:
        before = getattr(cam, name)
        with pytest.raises(ValueError):
            setattr(cam, name, value)
        assert getattr(cam, name) == before, name
    cam.gain = 64
    cam.contrast, cam.saturation = 3, 9
    assert (cam.gain, cam.contrast, cam.saturation) == (64, 3, 9)
    cam.channel_gains = (10, 50, 90)
    assert cam.channel_gains == (10, 50, 90)
    with pytest.raises(ValueError):
        cam.channel_gains = (10, 50, 100)
    cam.monochrome = True
    assert cam.monochrome
    cam.curve_gamma = (80, 100, 120)
    assert cam.curve_gamma == (80, 100, 120)
    with pytest.raises(ValueError):
        cam.curve_gamma = (10, 100, 100)
    with pytest.raises(ValueError):
        cam.resolution = (640, 480)
    cam.roi = (100, 50, 640, 480)
    assert cam.roi == (100, 50, 640, 480)
    frame = cam.grab(timeout=2.0)
    assert frame.array.shape == (480, 640, 3)
    cam.roi = None
    assert cam.roi is None
    cam.workers = 4
    assert cam.workers == 4
    cam.fixed_waits = False
    assert not cam.fixed_waits


def test_decode_gives_the_finished_image_with_its_statistics(cam):
    frame = cam.grab(timeout=2.0)
    image = cam.decode(frame)
    # Stored as the raw frame is (bottom row first), read top row first.
    assert image.processed and image.array.strides[0] < 0
    # With the default curves the finished image has the raw frame's pixels.
    assert np.array_equal(image.array, frame.array)
    h = image.histograms
    assert h.shape == (4, 256) and np.shares_memory(h, image.block)
    # Each channel's histogram counts every pixel; the combined one weighs
    # them 1:6:3, truncated per level, so it need not add up to the pixels.
    assert all(int(row.sum()) == 1920 * 1080 for row in h[1:])
    assert np.array_equal(h[0], (h[1] + 6 * h[2] + 3 * h[3]) // 10)
    blue = np.bincount(frame.array[:, :, 0].ravel(), minlength=256)
    assert np.array_equal(h[1], blue)
    assert image.lowest[1] == int(np.nonzero(blue)[0][0])
    cam.flip = 2  # upside down
    turned = cam.decode(frame)
    assert np.array_equal(turned.array, frame.array[::-1])


def test_resize_save_and_png(cam, tmp_path):
    frame = cam.grab(timeout=2.0)
    small = lumenvista.resize(cam.decode(frame), 320, 180)
    assert small.array.shape == (180, 320, 3)
    with pytest.raises(ValueError):
        lumenvista.resize(frame, 0, 10)
    written = cam.save(small, str(tmp_path / "shot"), ["png", "jpeg"])
    assert written == [str(tmp_path / "shot.png"), str(tmp_path / "shot.jpg")]
    assert all(os.path.getsize(p) > 0 for p in written)
    assert cam.save(small, str(tmp_path / "one.bmp")) == [str(tmp_path / "one.bmp")]
    with pytest.raises(lumenvista.WriteError):
        cam.save(small, str(tmp_path / "missing" / "shot"), "png")
    with pytest.raises(ValueError):
        cam.save(small, str(tmp_path / "shot"), "gif")
    png = small._repr_png_()
    assert png.startswith(b"\x89PNG\r\n\x1a\n")
    width, height = struct.unpack(">II", png[16:24])
    idat = png[png.index(b"IDAT") + 4:png.index(b"IEND") - 8]
    rows = np.frombuffer(zlib.decompress(idat), np.uint8).reshape(height, 1 + width * 3)
    assert (width, height) == (320, 180)
    assert np.array_equal(rows[:, 1:].reshape(180, 320, 3), small.rgb())


def test_formats_and_the_chosen_one(cam):
    formats = cam.formats
    assert {(f.format, f.width, f.height) for f in formats} == {
        (c, w, h) for c in ("YUY2", "UYVY", "BGR3", "MJPG") for w, h in ((1920, 1080), (1280, 720))}
    assert all(f.fps[0] == pytest.approx(60) for f in formats)
    cam.format = ("MJPG", 30)
    assert cam.format == ("MJPG", pytest.approx(30))
    cam.resolution = 1
    frame = cam.grab(timeout=2.0)
    assert frame.info.format == "MJPG" and frame.array.shape == (720, 1280, 3)
    with pytest.raises(ValueError):
        cam.format = ("H264", 0)
    with pytest.raises(ValueError):
        cam.format = ("MJPG", 42)
    assert cam.format[0] == "MJPG"


def test_what_is_in_use(cam):
    info = cam.platform
    assert info["kind"] == "simulated camera" and info["channel"] == "hid"
    assert lumenvista.version().count(".") == 3


def test_result_codes_become_exceptions_with_their_meaning(cam):
    # A frame without the header's magic: the library's -2.
    frame = cam.grab(timeout=2.0)
    frame.block[0] = ord("X")
    with pytest.raises(lumenvista.ArgumentError) as error:
        lumenvista.resize(frame, 8, 8)
    assert error.value.code == -2 and isinstance(error.value, ValueError)
    assert "out of range" in str(error.value)
    # Checked before the library sees it, with the same class and code.
    with pytest.raises(lumenvista.ArgumentError, match=r"26 is outside 0\.\.25") as error:
        cam.save_configuration(26)
    assert error.value.code == -2
    with pytest.raises(lumenvista.NotFoundError):
        lumenvista.Camera(index=3)
