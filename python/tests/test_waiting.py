"""Waiting in the library without holding up Python: Ctrl-C ends a grab's
wait at once, and other threads run while the library starts."""
import os
import select
import signal
import subprocess
import sys
import threading
import time

import pytest

from lumenvista import _lumenvista as _c

# A camera whose stream delivers nothing (the simulated camera replaying an
# empty directory): each wait runs its whole time unless interrupted.
_CHILD = r"""
import sys, time
import lumenvista
timeout = None if sys.argv[1] == "none" else float(sys.argv[1])
with lumenvista.Camera(config=sys.argv[2]) as cam:
    started = time.monotonic()
    try:
        cam.grab(timeout=0.35)
    except lumenvista.NoFrameError:
        print("timed out after %.3f" % (time.monotonic() - started), flush=True)
    print("waiting", flush=True)
    try:
        cam.grab(timeout=timeout)
        print("grabbed", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    except Exception as error:
        print("raised %r" % (error,), flush=True)
"""


def _read_line(stream, seconds):
    """The child's next line, or None when none came within `seconds`."""
    deadline = time.monotonic() + seconds
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return None
        byte = stream.read(1)  # unbuffered: nothing is read ahead of select
        if not byte:
            return line.decode() or None
        line += byte
    return line.decode().strip()


@pytest.mark.parametrize("timeout", ["30", "none"])
def test_ctrl_c_ends_a_waiting_grab_at_once(tmp_path, timeout):
    replay = tmp_path / "nothing"
    replay.mkdir()
    env = dict(os.environ, LUMENVISTA_SIM="replay=%s" % replay,
               XDG_CONFIG_HOME=str(tmp_path / "config"))
    child = subprocess.Popen([sys.executable, "-c", _CHILD, timeout, str(tmp_path / "camera")],
                             stdout=subprocess.PIPE, bufsize=0, env=env)
    try:
        line = _read_line(child.stdout, 30)
        # The wait runs in slices, but as one wait of the whole time.
        assert line is not None and line.startswith("timed out after"), line
        assert float(line.split()[-1]) >= 0.35
        assert _read_line(child.stdout, 30) == "waiting"
        time.sleep(0.5)  # well inside the wait
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        line = _read_line(child.stdout, 10)
        assert line == "interrupted"
        assert time.monotonic() - sent < 2.0  # a slice is 100 ms; 30 s without them
        assert child.wait(timeout=30) == 0
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        child.stdout.close()


def test_other_threads_run_while_the_library_starts(tmp_path):
    config = str(tmp_path / "camera")
    _c.init(config)
    _c.exit()  # saves the settings, which the next start applies to the camera
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.001)

    thread = threading.Thread(target=tick)
    thread.start()
    try:
        time.sleep(0.05)
        before = len(ticks)
        started = time.monotonic()
        _c.init(config)
        took = time.monotonic() - started
        during = len(ticks) - before
        _c.exit()
    finally:
        stop.set()
        thread.join()
    # Applying the saved settings takes a few hundred milliseconds on the
    # simulated camera; a held interpreter lock leaves the other thread none.
    assert during >= 10, "%d ticks in %.3f s" % (during, took)
