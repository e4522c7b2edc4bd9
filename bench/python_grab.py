#!/usr/bin/env python3
"""Times Camera.grab() of a frame that is already waiting, as
bench_python_grab times LvWaitFrame in C: a pause long enough for the
streaming camera to have a frame ready, then the call, timed. Prints the
median and the 90th percentile in milliseconds as JSON.

    python_grab.py FRAMES PAUSE_MS [into]
"""
import json
import sys
import tempfile
import time

import lumenvista


def main():
    frames, pause = int(sys.argv[1]), float(sys.argv[2]) / 1e3
    reuse = len(sys.argv) > 3 and sys.argv[3] == "into"
    with tempfile.TemporaryDirectory() as scratch:
        with lumenvista.Camera(config=scratch + "/camera") as cam:
            frame = cam.grab(timeout=2.0)
            times = []
            for _ in range(frames):
                time.sleep(pause)
                start = time.perf_counter()
                frame = cam.grab(timeout=2.0, into=frame if reuse else None)
                times.append((time.perf_counter() - start) * 1e3)
                assert frame.array.shape == (1080, 1920, 3)
            cam.auto_save = False
    times.sort()
    print(json.dumps({"median_ms": times[len(times) // 2], "p90_ms": times[len(times) * 9 // 10]}))


if __name__ == "__main__":
    main()
