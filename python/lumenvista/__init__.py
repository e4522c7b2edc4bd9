"""The Lumenvista HD camera from Python.

    import lumenvista

    with lumenvista.Camera() as cam:
        cam.exposure = 5.0
        frame = cam.grab(timeout=1.0)
        print(frame.info.sequence, frame.array.shape)   # (1080, 1920, 3), top row first

A frame's pixels stay in the buffer the library wrote them into: ``Frame.array``
is a numpy view of it (blue, green, red per pixel), never a copy. Result codes
of the library become exceptions carrying the code and its meaning.
"""

import collections
import os
import struct
import threading
import zlib

import numpy as np

from . import _lumenvista as _c

__all__ = [
    "Camera", "Frame", "Image", "FrameInfo", "StreamFormat", "resize",
    "LumenvistaError", "NotFoundError", "ArgumentError", "NoFrameError",
    "UnsupportedError", "WriteError", "StoppedError", "version",
]

HEADER_LENGTH = 512


# ---- errors ------------------------------------------------------------------


class LumenvistaError(Exception):
    """A result code of the library other than success (``code`` holds it)."""

    code = None
    meaning = "failed"

    def __init__(self, message=None):
        super().__init__(message or self.meaning)


class NotFoundError(LumenvistaError, LookupError):
    code, meaning = -1, "the camera is not registered"


class ArgumentError(LumenvistaError, ValueError):
    code, meaning = -2, "argument out of range, or a buffer the library cannot follow"


class NoFrameError(LumenvistaError, TimeoutError):
    code, meaning = -3, "no new frame"


class UnsupportedError(LumenvistaError):
    code, meaning = -4, "not supported by this camera"


class WriteError(LumenvistaError, OSError):
    code, meaning = -5, "a file could not be written"


class StoppedError(LumenvistaError):
    code, meaning = -6, "the camera is not streaming"


_ERRORS = {e.code: e for e in (NotFoundError, ArgumentError, NoFrameError, UnsupportedError,
                               WriteError, StoppedError)}


def _check(result, what):
    """Returns a non-negative result; raises the error of a negative one."""
    if result is not None and result < 0:
        error = _ERRORS.get(result, LumenvistaError)
        raise error("%s: %s (%d)" % (what, error.meaning, result))
    return result


def version():
    """The library's own version, "MAJOR.MINOR.PATCH.TWEAK"."""
    return _c.library_version()


# ---- formats -----------------------------------------------------------------


def _fourcc_text(code):
    return "".join(chr((code >> (8 * i)) & 0xFF) for i in range(4)) if code else ""


def _fourcc_code(text):
    if not text:
        return 0
    if len(text) != 4:
        raise ValueError("a format is four characters, such as 'MJPG': %r" % (text,))
    return sum(ord(ch) << (8 * i) for i, ch in enumerate(text.upper()))


FrameInfo = collections.namedtuple("FrameInfo", "sequence timestamp dropped format")
FrameInfo.__doc__ = """What the library knows of a frame it took.

sequence   the device's frame number
timestamp  CLOCK_MONOTONIC nanoseconds when the device finished it
dropped    frames lost since the frame taken before this one
format     the stream format it came in ('YUY2', 'UYVY', 'MJPG', 'BGR3')
"""

StreamFormat = collections.namedtuple("StreamFormat", "format width height fps")
StreamFormat.__doc__ = """A format the camera offers: its code, size and frame rates (highest first)."""


# ---- frames and images -------------------------------------------------------


def _png(rgb):
    """PNG bytes of an 8-bit (height, width, 3) RGB array."""
    height, width, _ = rgb.shape
    rows = np.empty((height, 1 + width * 3), np.uint8)
    rows[:, 0] = 0
    rows[:, 1:] = rgb.reshape(height, width * 3)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows.tobytes(), 6)) + chunk(b"IEND", b""))


class Frame:
    """A raw frame in its own library buffer.

    ``array`` is a (height, width, 3) view of the pixels, top row first, samples
    blue, green, red: the library stores rows bottom-up, so the view steps
    backwards through the buffer (a negative row stride) and copies nothing.
    """

    def __init__(self, block, info=None):
        self.block = block
        self.info = info
        header = block[:48]
        self.width, self.height = (int(v) for v in header[4:8].view("<u2"))
        self.bits = int(header[8])
        self.channels = int(header[9])
        self.header_length = int(header[12:14].view("<u2")[0])
        self.line_bytes = int(header[14:16].view("<u2")[0])
        self.processed = bool(header[24])

    def _rows_top_first(self):
        return not self.processed

    @property
    def array(self):
        """The pixels, (height, width, 3) blue-green-red, top row first, no copy."""
        h, w, c, lb = self.height, self.width, self.channels, self.line_bytes
        start = self.header_length
        if self._rows_top_first():
            return np.ndarray((h, w, c), np.uint8, self.block, start + (h - 1) * lb, (-lb, c, 1))
        return np.ndarray((h, w, c), np.uint8, self.block, start, (lb, c, 1))

    def bgr(self):
        """A contiguous copy of the pixels, blue-green-red, top row first."""
        return np.ascontiguousarray(self.array)

    def rgb(self):
        """A contiguous copy of the pixels, red-green-blue, top row first."""
        return np.ascontiguousarray(self.array[:, :, ::-1])

    def _repr_png_(self):
        return _png(self.rgb())

    def __repr__(self):
        info = "" if self.info is None else " #%d" % self.info.sequence
        return "<%s %dx%d%s>" % (type(self).__name__, self.width, self.height, info)


class Image(Frame):
    """A finished image from ``Camera.decode``, with its statistics.

    ``histograms`` is a (4, 256) view of the counts behind the pixels:
    combined, blue, green, red; ``lowest`` and ``highest`` their occupied ends.
    ``Camera.decode`` stores its images bottom row first, as raw frames and
    as the library's writers read them; ``rows_reversed`` says a block holds
    its top row first (the library's own decode flip 0 leaves it so).
    """

    def __init__(self, block, info=None, rows_reversed=True):
        super().__init__(block, info)
        self._reversed = rows_reversed

    def _rows_top_first(self):
        # Named for the view: true when it must step backwards (bottom-up rows).
        return not self._reversed

    @property
    def _statistics(self):
        start = self.header_length + self.height * self.line_bytes
        return np.ndarray((4, 258), "<i4", self.block, start)

    @property
    def histograms(self):
        return self._statistics[:, :256]

    @property
    def lowest(self):
        return self._statistics[:, 256]

    @property
    def highest(self):
        return self._statistics[:, 257]

    @property
    def means(self):
        """The mean levels the header carries (blue, green, red)."""
        return tuple(int(v) for v in self.block[42:48].view("<u2"))


def resize(image, width, height):
    """The image resized (bilinear) to width x height, as a new frame of its kind."""
    if width <= 0 or height <= 0:
        raise ValueError("size must be positive: %dx%d" % (width, height))
    block = np.zeros(image.header_length + width * height * image.channels * image.bits // 8,
                     np.uint8)
    _check(_c.resize(image.block, block, width, height), "resize")
    if isinstance(image, Image):
        return Image(block, image.info, image._reversed)
    return Frame(block, image.info)


# ---- the camera --------------------------------------------------------------

_FORMAT_BITS = {"tiff": 2, "tif": 2, "png": 4, "jpeg": 8, "jpg": 8, "bmp": 16}
_EXTENSIONS = {2: ".tif", 4: ".png", 8: ".jpg", 16: ".bmp"}


def _default_config():
    base = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    directory = os.path.join(base, "lumenvista")
    os.makedirs(directory, exist_ok=True)
    return os.path.join(directory, "camera")


class _Control:
    """A camera setting with a range: the property raises ValueError outside it."""

    def __init__(self, get, put, span, kind, doc):
        self.get, self.put, self.span, self.kind = get, put, span, kind
        self.__doc__ = doc

    def __set_name__(self, owner, name):
        self.name = name

    def __get__(self, cam, owner=None):
        if cam is None:
            return self
        return self.kind(_check(self.get(cam._name), self.name))

    def __set__(self, cam, value):
        lo, hi, _ = self.span(cam)
        if not lo <= value <= hi:
            raise ValueError("%s %r outside %r..%r" % (self.name, value, lo, hi))
        _check(self.put(self.kind(value), cam._name), self.name)


def _range(query):
    def span(cam):
        result, lo, hi, step = query(cam._name)
        _check(result, "range")
        return lo, hi, step
    return span


# The camera's flip setting holds the library's decode mode (bit 0 mirrors,
# bit 1 keeps the rows, which the decode otherwise reverses; frames and the
# library's files keep the bottom row first, so mode 2 is the picture as the
# camera sends it). Camera.flip keeps the mode with which the library's own
# decode gives its turn, bit 2 (ignored by the decode) marking upside down
# as chosen; a mode with bits 1 and 2 clear, the camera's default 0 among
# them, would turn the picture over and is decoded with the rows kept.
# lvcam keeps its --flip the same way.
def _stored_flip(flip):
    return (flip & 1) | (4 if flip & 2 else 2)


def _picture_flip(mode):
    return (mode & 1) | (2 if (mode & 6) == 4 else 0)


def _decode_flip_mode(mode):
    return mode | 2 if (mode & 6) == 0 else mode


class Camera:
    """The first (or index-th) camera, started at once and stopped by close().

    ``with Camera() as cam:`` starts the stream and, on leaving, stops it and
    ends the library's session (settings are saved into the current
    configuration set unless ``auto_save`` was switched off).
    """

    def __init__(self, index=0, config=None):
        self._config = config or _default_config()
        _c.init(self._config)
        if _c.device_count() <= index:
            _c.exit()
            raise NotFoundError("no camera %d found" % index)
        self._name = _c.device_name(index)
        self._size = _c.recv_mem_size(self._name)
        # The decode swaps the flip setting for its mode while it runs.
        self._flip_lock = threading.Lock()
        self._open = True
        _check(_c.resume(self._name), "resume")

    # -- lifetime
    def close(self):
        """Stops the stream and ends the library's session."""
        if self._open:
            self._open = False
            _c.suspend(self._name)
            _c.exit()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    @property
    def name(self):
        return self._name

    @property
    def streaming(self):
        return _c.device_state(self._name) == 1

    def resume(self):
        _check(_c.resume(self._name), "resume")

    def suspend(self):
        _check(_c.suspend(self._name), "suspend")

    def _block(self):
        return np.empty(self._size, np.uint8)

    # -- frames
    def grab(self, timeout=1.0, into=None):
        """The next frame: waits for one newer than the last taken, at most
        `timeout` seconds (None: no limit). Raises NoFrameError at the time-out
        and StoppedError when the camera does not stream. `into` reuses the
        buffer of an earlier frame (that frame's pixels are then replaced)."""
        block = into.block if into is not None else self._block()
        ms = -1 if timeout is None else max(0, int(timeout * 1000))
        result, (sequence, dropped, stamp, fourcc) = _c.wait_frame(block, ms, self._name)
        _check(result, "grab")
        return Frame(block, FrameInfo(sequence, stamp, dropped, _fourcc_text(fourcc)))

    def poll(self):
        """The newest frame if one arrived since the last taken, else None
        (with the camera's fixed wait, as HdGetRawData). Raises StoppedError
        when the camera does not stream (suspended, or its stream ended)."""
        block = self._block()
        result, (sequence, dropped, stamp, fourcc) = _c.grab_frame(block, self._name)
        if result == NoFrameError.code:
            return None
        _check(result, "poll")
        return Frame(block, FrameInfo(sequence, stamp, dropped, _fourcc_text(fourcc)))

    def stream(self, count=None, timeout=1.0):
        """Yields `count` frames (None: until the camera stops), each as grab()."""
        taken = 0
        while count is None or taken < count:
            try:
                frame = self.grab(timeout)
            except StoppedError:
                if count is None:
                    return
                raise
            taken += 1
            yield frame

    def decode(self, frame):
        """The finished image of a raw frame: the camera's curves, flat field,
        statistics, and the picture as the camera sends it turned by ``flip``,
        in the array, in files ``save`` writes and in a pending still save."""
        block = self._block()
        with self._flip_lock:
            kept = _c.get_flip(self._name)  # an unknown camera fails in the decode
            mode = _decode_flip_mode(kept)
            if mode != kept:
                _c.set_flip(mode, self._name)
            try:
                result = _c.decode(frame.block, block, self._name)
            finally:
                if mode != kept:
                    _c.set_flip(kept, self._name)
        _check(result, "decode")
        return Image(block, frame.info, rows_reversed=False)

    def save(self, image, path, formats=None):
        """Writes the frame or image as `path` + extension for each format
        ('jpeg', 'png', 'bmp', 'tiff'); a path that ends in one of these
        extensions names its format. Returns the paths written."""
        base, extension = os.path.splitext(path)
        if formats is None:
            if extension.lower().lstrip(".") not in _FORMAT_BITS:
                raise ValueError("no format given and none in %r" % (path,))
            formats = [extension.lower().lstrip(".")]
        elif extension.lower().lstrip(".") not in _FORMAT_BITS:
            base = path
        if isinstance(formats, str):
            formats = [formats]
        bits = 0
        for f in formats:
            if f.lower() not in _FORMAT_BITS:
                raise ValueError("unknown image format %r" % (f,))
            bits |= _FORMAT_BITS[f.lower()]
        _check(_c.save_file(image.block, base, bits, self._name), "save")
        return [base + _EXTENSIONS[b] for b in sorted(_EXTENSIONS) if bits & b]

    # -- controls with ranges
    exposure = _Control(lambda n: _c.get_exposure(n), lambda v, n: _c.set_exposure(v, n),
                        _range(_c.exposure_range), float, "Exposure in milliseconds.")
    gain = _Control(lambda n: _c.get_gain(n), lambda v, n: _c.set_gain(v, n),
                    _range(_c.gain_range), int, "Analog gain in register units.")
    contrast = _Control(lambda n: _c.get_contrast(n), lambda v, n: _c.set_contrast(v, n),
                        _range(_c.contrast_range), int, "The camera's contrast.")
    saturation = _Control(lambda n: _c.get_saturation(n), lambda v, n: _c.set_saturation(v, n),
                          _range(_c.saturation_range), int, "The camera's saturation.")
    gamma = _Control(lambda n: _c.get_gamma(n), lambda v, n: _c.set_gamma(v, n),
                     _range(_c.gamma_range), int, "The camera's gamma curve selection.")

    @property
    def exposure_range(self):
        return _range(_c.exposure_range)(self)

    @property
    def gain_range(self):
        return _range(_c.gain_range)(self)

    @property
    def contrast_range(self):
        return _range(_c.contrast_range)(self)

    @property
    def saturation_range(self):
        return _range(_c.saturation_range)(self)

    @property
    def gamma_range(self):
        return _range(_c.gamma_range)(self)

    @property
    def channel_gains(self):
        """The colour gains (red, fixed middle one, blue as the camera orders them)."""
        result, a, b, c = _c.get_channel_gain(self._name)
        _check(result, "channel gains")
        return a, b, c

    @channel_gains.setter
    def channel_gains(self, gains):
        lo, hi, _ = self.channel_gain_range
        a, b, c = gains
        for value in (a, c):
            if not lo <= value <= hi:
                raise ValueError("channel gain %r outside %r..%r" % (value, lo, hi))
        if b != self.channel_gains[1]:
            raise ValueError("the middle gain is fixed at %r" % (self.channel_gains[1],))
        _c.set_channel_gain(int(a), int(b), int(c), self._name)

    @property
    def channel_gain_range(self):
        return _range(_c.channel_gain_range)(self)

    @property
    def curve_gamma(self):
        """The software gamma curve of each channel (blue, green, red), percent."""
        return tuple(_check(_c.get_gamma_ex(ch, self._name), "gamma") for ch in range(3))

    @curve_gamma.setter
    def curve_gamma(self, values):
        values = list(values)
        if len(values) != 3:
            raise ValueError("three gamma values: blue, green, red")
        for ch, value in enumerate(values):
            result, lo, hi, _ = _c.gamma_ex_range(ch, self._name)
            _check(result, "gamma range")
            if not lo <= value <= hi:
                raise ValueError("gamma %r outside %r..%r" % (value, lo, hi))
        for ch, value in enumerate(values):
            _c.set_gamma_ex(int(value), ch, self._name)

    @property
    def monochrome(self):
        result, on = _c.get_monochrome(self._name)
        _check(result, "monochrome")
        return on

    @monochrome.setter
    def monochrome(self, on):
        _c.set_monochrome(bool(on), self._name)

    @property
    def auto_exposure(self):
        result, on = _c.get_auto_exposure(self._name)
        _check(result, "auto exposure")
        return on

    @auto_exposure.setter
    def auto_exposure(self, on):
        _c.set_auto_exposure(bool(on), self._name)

    @property
    def flip(self):
        """How ``decode`` turns the picture the camera sends: 0 not at all,
        1 mirrored, 2 upside down, 3 both (bit 0 mirrors, bit 1 turns upside
        down). Kept in the camera's flip setting as lvcam's ``--flip`` is:
        as the mode with which the library's own decode turns it so."""
        with self._flip_lock:
            return _picture_flip(_check(_c.get_flip(self._name), "flip"))

    @flip.setter
    def flip(self, value):
        if not 0 <= value <= 3:
            raise ValueError("flip %r outside 0..3" % (value,))
        with self._flip_lock:
            _c.set_flip(_stored_flip(int(value)), self._name)

    @property
    def roi(self):
        """The region of interest (x, y, width, height), or None when off."""
        result, x, y, w, h, on = _c.get_roi(self._name)
        _check(result, "roi")
        return (x, y, w, h) if on else None

    @roi.setter
    def roi(self, rect):
        if rect is None:
            _check(_c.set_roi_state(False, self._name), "roi")
            return
        x, y, w, h = rect
        width, height = self.resolution
        if not (0 <= x < width and 0 <= y < height and 0 < w and 0 < h):
            raise ValueError("region %r outside the %dx%d frame" % (rect, width, height))
        _check(_c.set_roi(int(x), int(y), int(w), int(h), self._name), "roi")

    @property
    def resolutions(self):
        """The sizes the camera streams, by index."""
        return _c.resolutions(self._name)

    @property
    def resolution(self):
        """The current frame size (width, height); set it by size or index."""
        return self.resolutions[_check(_c.get_resolution(self._name), "resolution")]

    @resolution.setter
    def resolution(self, value):
        sizes = self.resolutions
        index = value if isinstance(value, int) else (sizes.index(tuple(value))
                                                      if tuple(value) in sizes else -1)
        if not 0 <= index < len(sizes):
            raise ValueError("no resolution %r; the camera has %r" % (value, sizes))
        _check(_c.set_resolution(index, self._name), "resolution")

    @property
    def formats(self):
        """The formats the camera offers."""
        _, listed = _c.formats(self._name)
        return [StreamFormat(_fourcc_text(code), w, h,
                             tuple(round(1e7 / i, 3) for i in intervals if i > 0))
                for code, w, h, intervals in listed]

    @property
    def format(self):
        """The format asked for at the next resume or resolution change:
        (code, frames per second); ('', 0) for the camera's own."""
        result, code, interval = _c.get_stream_format(self._name)
        _check(result, "format")
        return _fourcc_text(code), (round(1e7 / interval, 3) if interval else 0)

    @format.setter
    def format(self, value):
        code, fps = (value, 0) if isinstance(value, str) else value
        interval = 0
        if fps:
            # The device's interval nearest to the rate asked for.
            offered = [i for f in _c.formats(self._name)[1]
                       if not code or f[0] == _fourcc_code(code) for i in f[3]]
            if not offered:
                raise ValueError("format %r is not offered" % (code,))
            interval = min(offered, key=lambda i: abs(1e7 / i - fps))
            if abs(1e7 / interval - fps) > 0.01 * fps:
                raise ValueError("no rate near %r frames/s for %r" % (fps, code))
        result = _c.set_stream_format(_fourcc_code(code), interval, self._name)
        if result == ArgumentError.code:
            raise ValueError("format %r at %r frames/s is not offered" % (code, fps))
        _check(result, "format")

    # -- the library's settings
    @property
    def fixed_waits(self):
        """The camera's fixed 10 ms waits before each poll() and decode()."""
        return bool(_check(_c.get_fixed_waits(self._name), "fixed waits"))

    @fixed_waits.setter
    def fixed_waits(self, on):
        _check(_c.set_fixed_waits(bool(on), self._name), "fixed waits")

    @property
    def workers(self):
        """Threads sharing the pixel work of a grab and a decode (1: none started)."""
        return _check(_c.get_workers(self._name), "workers")

    @workers.setter
    def workers(self, count):
        if _c.set_workers(int(count), self._name) != 0:
            raise ValueError("workers %r outside 1..16" % (count,))

    @property
    def auto_save(self):
        """Whether the settings are saved when the camera goes (on by default)."""
        return bool(_check(_c.get_auto_save(self._name), "auto save"))

    @auto_save.setter
    def auto_save(self, on):
        _check(_c.set_auto_save(bool(on), self._name), "auto save")

    @property
    def platform(self):
        """What the library talks to: kind, control channel, device nodes."""
        result, info = _c.platform_info(self._name)
        _check(result, "platform")
        return info

    # -- white balance, flat field, configuration sets
    def white_balance(self):
        """A one-shot white balance in the camera."""
        _check(_c.calc_white_balance(self._name), "white balance")

    def calc_flatfield(self, frame):
        """Takes the raw frame (an evenly lit scene) as the flat-field reference."""
        _check(_c.calc_flatfield(frame.block, self._name), "flat field")

    @property
    def flatfield(self):
        result, on = _c.get_flatfield_state(self._name)
        _check(result, "flat field")
        return on

    @flatfield.setter
    def flatfield(self, on):
        _c.set_flatfield_state(bool(on), self._name)

    def default_configuration(self):
        """Restores the camera's own defaults."""
        _check(_c.set_default_configuration(self._name), "default configuration")

    @property
    def current_configuration(self):
        """The number of the current configuration set."""
        return _check(_c.get_current_configuration(self._name), "configuration")

    def save_configuration(self, number):
        """Saves the settings as set 0..25, which becomes current."""
        _check(_c.save_configuration(int(number), self._name), "save configuration")

    def load_configuration(self, number):
        """Loads set 0..25 and makes it current."""
        _check(_c.load_configuration(int(number), self._name), "load configuration")
