"""Frame buffers handed to the library from numpy: every entry refuses an
array smaller than what the library follows from its header (ValueError,
nothing changed), takes one of exactly that size, and works in the array
itself rather than in a copy."""
import struct

import numpy as np
import pytest

import lumenvista
from lumenvista import _lumenvista as _c

STATISTICS = 4128  # four histograms of 258 int32 behind a decoded image's pixels


@pytest.fixture(scope="module")
def cam(tmp_path_factory):
    """One camera for the module: these tests only hand it buffers."""
    config = tmp_path_factory.mktemp("buffers") / "camera"
    with lumenvista.Camera(config=str(config)) as camera:
        yield camera


def _block(width, height, channels, bits, header_length, size):
    """A frame buffer of `size` bytes whose header describes the frame, the
    pixels (as far as they fit) a ramp."""
    line = width * channels * bits // 8
    block = np.zeros(size, np.uint8)
    fill = min(size, header_length + height * line) - header_length
    if fill > 0:
        block[header_length:header_length + fill] = np.arange(fill) % 251
    struct.pack_into("<4sHHBBBBHHIIB", block, 0, b"QRFM", width, height, bits, channels, 0, 0,
                     header_length, line, header_length, header_length + height * line, 0)
    return block


def _decode(cam, tmp_path, source, destination):
    return _c.decode(source, destination, cam.name)


def _save(cam, tmp_path, source, destination):
    return _c.save_file(source, str(tmp_path / "shot"), 16, cam.name)  # BMP


def _flatfield(cam, tmp_path, source, destination):
    return _c.calc_flatfield(source, cam.name)


def _resize(cam, tmp_path, source, destination):
    return _c.resize(source, destination, 30, 20)


# (entry, width, height, channels, bits, header length, bytes the library
# follows in the source, bytes it writes in the destination or None)
ENTRIES = [
    ("decode", _decode, 64, 32, 3, 8, 512, 512 + 64 * 32 * 3, 512 + 64 * 32 * 3 + STATISTICS),
    ("decode, longer header", _decode, 64, 32, 3, 8, 1024, 1024 + 6144, 1024 + 6144 + STATISTICS),
    ("save colour", _save, 64, 32, 3, 8, 512, 512 + 64 * 32 * 3, None),
    ("save 16-bit grey", _save, 40, 20, 1, 16, 1024, 1024 + 40 * 20 * 2, None),
    ("flat field", _flatfield, 64, 32, 3, 8, 512, 512 + 64 * 32 * 3, None),
    ("flat field 16-bit", _flatfield, 64, 32, 3, 16, 512, 512 + 64 * 32 * 6, None),
    ("resize", _resize, 64, 32, 3, 8, 512, 512 + 64 * 32 * 3, 512 + 30 * 20 * 3),
    ("resize 16-bit grey", _resize, 40, 20, 1, 16, 1024, 1024 + 40 * 20 * 2, 1024 + 30 * 20 * 2),
]


@pytest.mark.parametrize("entry", ENTRIES, ids=[e[0] for e in ENTRIES])
def test_each_entry_takes_exactly_what_the_header_describes(cam, tmp_path, entry):
    _, call, width, height, channels, bits, header_length, source_bytes, destination_bytes = entry
    geometry = (width, height, channels, bits, header_length)
    written = tmp_path / "shot.bmp"
    short_cases = [(source_bytes - 1, destination_bytes)]
    if destination_bytes is not None:
        short_cases.append((source_bytes, destination_bytes - 1))
    for source_size, destination_size in short_cases:
        source = _block(*geometry, source_size)
        before = source.copy()
        destination = None if destination_size is None else np.zeros(destination_size, np.uint8)
        with pytest.raises(ValueError, match="bytes"):
            call(cam, tmp_path, source, destination)
        assert np.array_equal(source, before)
        assert destination is None or not destination.any()
        assert not written.exists()

    source = _block(*geometry, source_bytes)
    destination = None if destination_bytes is None else np.zeros(destination_bytes, np.uint8)
    assert call(cam, tmp_path, source, destination) == 0
    if call is _decode:
        # The statistics fill the destination's last bytes: the blue
        # histogram counts every pixel.
        histograms = destination[-STATISTICS:].view("<i4").reshape(4, 258)
        assert int(histograms[1, :256].sum()) == width * height
    if call is _save:
        assert written.stat().st_size > 0


def test_a_full_size_header_on_a_small_array_is_refused(cam, tmp_path):
    # 4096 bytes that claim to be a 1920 x 1080 frame: the library would
    # follow the header 6 MB past the array.
    frame = lumenvista.Frame(_block(1920, 1080, 3, 8, 512, 4096))
    image = lumenvista.Image(_block(1920, 1080, 3, 8, 512, 4096))
    calls = [lambda: cam.decode(frame), lambda: cam.save(frame, str(tmp_path / "shot.bmp")),
             lambda: cam.calc_flatfield(frame), lambda: lumenvista.resize(image, 320, 180)]
    for call in calls:
        with pytest.raises(ValueError, match="4096 bytes"):
            call()
    assert not list(tmp_path.glob("shot*"))


def test_blocks_without_a_whole_header_and_copies_are_refused(cam, tmp_path):
    tiny = np.zeros(47, np.uint8)
    whole = _block(64, 32, 3, 8, 512, 512 + 64 * 32 * 3 + STATISTICS)
    for call in (lambda: _c.decode(tiny, whole, cam.name),
                 lambda: _c.decode(whole.copy(), tiny, cam.name),
                 lambda: _c.save_file(tiny, str(tmp_path / "shot"), 16, cam.name),
                 lambda: _c.calc_flatfield(tiny, cam.name),
                 lambda: _c.resize(tiny, whole, 30, 20)):
        with pytest.raises(ValueError, match="47 bytes"):
            call()
    # A strided view would reach the library as a temporary copy, and what
    # it wrote would be lost with it.
    strided = np.zeros(2 * _c.recv_mem_size(cam.name), np.uint8)[::2]
    for call in (lambda: _c.wait_frame(strided, 2000, cam.name),
                 lambda: _c.grab_frame(strided, cam.name),
                 lambda: _c.decode(whole, strided, cam.name),
                 lambda: _c.resize(whole, strided, 30, 20)):
        with pytest.raises(TypeError):
            call()
    assert not strided.any()


def test_resize_keeps_a_longer_header():
    # The resized frame's pixels begin where its header says, not at 512.
    frame = lumenvista.Frame(_block(64, 32, 3, 8, 1024, 1024 + 64 * 32 * 3))
    small = lumenvista.resize(frame, 64, 32)
    assert small.header_length == 1024 and small.block.size == 1024 + 64 * 32 * 3
    assert np.array_equal(small.array, frame.array) and small.array.any()
