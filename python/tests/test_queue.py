"""The queue of frames, the frame callback and the settings each frame was
taken with, against the simulated camera (60 frames a second)."""
import threading
import time

import pytest

import lumenvista


def test_a_queue_keeps_the_frames_a_pause_would_lose(tmp_path):
    with lumenvista.Camera(config=str(tmp_path / "camera"), queue=8) as cam:
        assert cam.queue_length == 8
        cam.resolution = 1
        cam.grab(timeout=2.0)
        time.sleep(0.08)  # about five frames at 60 a second
        frames = [cam.grab(timeout=2.0) for _ in range(4)]
        sequences = [f.info.sequence for f in frames]
        assert sequences == list(range(sequences[0], sequences[0] + 4))
        assert all(f.info.dropped == 0 for f in frames)


@pytest.mark.parametrize("bad, error", [(0, ValueError), (65, ValueError), (2.5, TypeError),
                                        (True, TypeError)])
def test_queue_lengths_outside_1_to_64_are_refused(cam, bad, error):
    with pytest.raises(error):
        cam.queue_length = bad
    assert cam.queue_length == 1


def test_frame_info_carries_the_settings_written_before_it(cam):
    cam.resolution = 1
    cam.gain = 40
    cam.exposure = 12.5
    time.sleep(0.05)  # frames that began before the writes have gone by
    cam.grab(timeout=2.0)
    info = cam.grab(timeout=2.0).info
    assert (info.analog_gain, info.exposure, info.sensor_size, info.resolution) == \
        (40, 12.5, (1280, 720), 1)


def test_on_frame_calls_on_a_thread_of_its_own_until_removed(cam):
    cam.format = "YUY2"
    cam.resolution = 1
    seen = []
    enough = threading.Event()

    def note(frame):
        seen.append((threading.get_ident(), frame))
        if len(seen) >= 3:
            enough.set()

    cam.on_frame(note)
    assert enough.wait(5.0)
    cam.on_frame(None)
    count = len(seen)
    time.sleep(0.1)
    assert len(seen) == count, "a call came after the removal returned"
    threads = {t for t, _ in seen}
    assert len(threads) == 1 and threading.get_ident() not in threads
    frame = seen[0][1]
    assert (frame.width, frame.height) == (1280, 720)
    assert len(frame.data) == 1280 * 720 * 2 and frame.info.format == "YUY2"
    assert frame.info.sensor_size == (1280, 720) and frame.info.resolution == 1
    sequences = [f.info.sequence for _, f in seen]
    assert sequences == sorted(sequences)


def test_on_frame_errors_are_reported_and_the_calls_go_on(cam, monkeypatch):
    reported = []
    monkeypatch.setattr("sys.unraisablehook", reported.append)
    calls = []
    enough = threading.Event()

    def fails(frame):
        calls.append(frame.info.sequence)
        if len(calls) >= 3:
            enough.set()
        raise RuntimeError("from the callback")

    cam.on_frame(fails)
    assert enough.wait(5.0)
    cam.on_frame(None)
    assert len(reported) >= 2
    assert isinstance(reported[0].exc_value, RuntimeError)


def test_on_frame_removed_from_inside_the_callback(cam):
    calls = []
    done = threading.Event()

    def once(frame):
        calls.append(frame)
        cam.on_frame(None)
        done.set()

    cam.on_frame(once)
    assert done.wait(5.0)
    time.sleep(0.1)
    assert len(calls) == 1
    with pytest.raises(TypeError):
        cam.on_frame(42)
