"""The Lumenvista HD camera from Python.

    import lumenvista

    with lumenvista.Camera() as cam:
        cam.exposure = 5.0
        frame = cam.grab(timeout=1.0)
        print(frame.info.sequence, frame.array.shape)   # (1080, 1920, 3), top row first

Every control also goes by the name lvcam and its web view give it:
``cam.controls["gain"].value = 40``; ``cam.controls`` iterates the names in the
order of ``lvcam info --json``, each with its range or options, default and unit.

A frame's pixels stay in the buffer the library wrote them into: ``Frame.array``
is a numpy view of it (blue, green, red per pixel), never a copy. Result codes
of the library become exceptions carrying the code and its meaning.

Every Camera of the process is a handle on the library's one session: the
first starts it, the last one closed ends it, and a Camera made again (a
notebook cell run twice) shares the camera with the one before. Nothing is
written to the configuration unless asked: ``save_configuration`` and
``load_configuration`` write, closing does not.
"""

import atexit
import collections
import collections.abc
import errno
import math
import numbers
import operator
import os
import struct
import sys
import threading
import warnings
import zlib

import numpy as np


def _missing_module():
    # Naming the source package (python/) instead of a built one would
    # otherwise end in Python's "partially initialized module ... circular
    # import", which names neither the cause nor the remedy.
    import importlib.machinery
    here = os.path.dirname(os.path.abspath(__file__))
    wanted = "_lumenvista" + importlib.machinery.EXTENSION_SUFFIXES[0]
    made = sorted(f for f in os.listdir(here) if f.startswith("_lumenvista."))
    if any(f == "_lumenvista" + s for f in made for s in importlib.machinery.EXTENSION_SUFFIXES):
        return None  # it is there, and failed to load for a reason of its own
    if made:
        return ("lumenvista's compiled module in %s was built for another Python (%s); "
                "this one (%s) needs %s: build or install it with this interpreter"
                % (here, ", ".join(made), sys.executable, wanted))
    return ("lumenvista's compiled module (%s) is missing in %s (the package's source, "
            "python/, has none). Build it (cmake --preset default && cmake --build --preset default, "
            "then PYTHONPATH=build/default/python) or install it "
            "(pip install --no-build-isolation . in a virtual environment)" % (wanted, here))


try:
    from . import _lumenvista as _c
except ImportError:
    _message = _missing_module()
    if _message is None:
        raise
    raise ImportError(_message, name=__name__) from None

__all__ = [
    "Camera", "Control", "Controls", "Stretch", "Frame", "Image", "FrameInfo", "RawFrame",
    "StreamFormat",
    "resize",
    "LumenvistaError", "NotFoundError", "ArgumentError", "NoFrameError",
    "UnsupportedError", "WriteError", "StoppedError", "version", "Device", "devices",
]

HEADER_LENGTH = 512
QUEUE_LENGTH_MAX = 64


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


# ---- values ------------------------------------------------------------------
# Values are checked, never coerced: what the camera cannot take is refused
# before the library sees it, with the range it can take, so that nothing
# reaches C that C would truncate, wrap or misread.

_INT32_MAX = 2**31 - 1


def _is_bool(value):
    return isinstance(value, (bool, np.bool_))


def _whole(value, what, lowest, highest):
    """An integer in lowest..highest: TypeError for anything that is not a
    whole number (a float, a bool, a text), ArgumentError (a ValueError)
    outside the range."""
    if _is_bool(value):
        raise TypeError("%s takes a whole number, not %r" % (what, value))
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError("%s takes a whole number, not %s %r"
                        % (what, type(value).__name__, value)) from None
    if not lowest <= number <= highest:
        raise ArgumentError("%s %d is outside %d..%d" % (what, number, lowest, highest))
    return number


def _flag(value, what):
    """True or False from a bool or from 1 or 0; TypeError for anything else
    (a text such as "off" is not a way to say False)."""
    if _is_bool(value):
        return bool(value)
    try:
        number = operator.index(value)
    except TypeError:
        number = None
    if number not in (0, 1):
        raise TypeError("%s takes True or False (or 1 or 0), not %r" % (what, value))
    return number == 1


def _real(value, what):
    """A finite number (an int, a float, a fraction; not a bool or a text)."""
    if _is_bool(value) or not isinstance(value, numbers.Real):
        raise TypeError("%s takes a number, not %s %r" % (what, type(value).__name__, value))
    number = float(value)
    if not math.isfinite(number):
        raise ValueError("%s must be a finite number, not %r" % (what, value))
    return number


def _three(values, what, check):
    """Three values from a sequence, each through check(value, position)."""
    if isinstance(values, (str, bytes)) or not isinstance(values, collections.abc.Iterable):
        raise TypeError("%s takes three whole numbers, not %r" % (what, values))
    values = list(values)
    if len(values) != 3:
        raise ValueError("%s takes three values, not %d" % (what, len(values)))
    return [check(v, i) for i, v in enumerate(values)]


def _tenths(milliseconds):
    """The nearest tenth of a millisecond, a half away from zero (5.55 and
    5.45 ms are 56 and 55 tenths), computed as lvcam computes it: milliseconds
    x 10 in double precision, then rounded. For values written with up to
    three decimals this is the rounding of the decimal as written."""
    scaled = abs(milliseconds * 10.0)
    whole = math.floor(scaled)
    if scaled - whole >= 0.5:
        whole += 1
    return -whole if milliseconds < 0 else whole


# The longest wait a number can ask for, as the C functions take it
# (LvWaitFrame's 32-bit milliseconds); None waits without a limit.
LONGEST_WAIT = _INT32_MAX / 1000.0


def _timeout_ms(timeout):
    """Milliseconds to wait, the next whole one up; -1 for None (no limit)."""
    if timeout is None:
        return -1
    seconds = _real(timeout, "timeout")
    if not 0 <= seconds <= LONGEST_WAIT:
        raise ArgumentError("timeout %r s is outside 0..%.3f s (None waits without a limit)"
                         % (timeout, LONGEST_WAIT))
    return min(_INT32_MAX, math.ceil(seconds * 1000.0))


# ---- formats -----------------------------------------------------------------


def _fourcc_text(code):
    return "".join(chr((code >> (8 * i)) & 0xFF) for i in range(4)) if code else ""


def _fourcc_code(text):
    if not isinstance(text, str):
        raise TypeError("a format is a text such as 'MJPG', not %r" % (text,))
    if not text:
        return 0
    if len(text) != 4 or not all(" " <= ch <= "~" for ch in text):
        raise ValueError("a format is four ASCII characters, such as 'MJPG': %r" % (text,))
    return sum(ord(ch) << (8 * i) for i, ch in enumerate(text.upper()))


FrameInfo = collections.namedtuple(
    "FrameInfo", "sequence timestamp dropped format exposure analog_gain sensor_size resolution",
    defaults=(None, None, None, None))
FrameInfo.__doc__ = """What the library knows of a frame it took.

sequence     the device's frame number
timestamp    CLOCK_MONOTONIC nanoseconds when the device finished it
dropped      frames lost since the frame taken before this one
format       the stream format it came in ('YUY2', 'UYVY', 'MJPG', 'BGR3')
exposure     milliseconds, analog_gain, sensor_size (width, height) and
resolution   (the index) last written to the sensor before the frame began;
             None when the library wrote none before it. While the camera's
             automatic exposure is on, it changes exposure and gain itself:
             these are then what the library wrote last.

A frame built from a buffer by hand has FrameInfo(0, 0, 0, ''): no facts.
"""


def _frame_info(raw):
    """A FrameInfo from the binding's tuple."""
    sequence, dropped, stamp, fourcc, known, exposure, gain, width, height, resolution = raw
    if not known:
        return FrameInfo(sequence, stamp, dropped, _fourcc_text(fourcc))
    return FrameInfo(sequence, stamp, dropped, _fourcc_text(fourcc), exposure / 10.0,
                     gain, (width, height), resolution)


RawFrame = collections.namedtuple("RawFrame", "data width height info")
RawFrame.__doc__ = """A frame as the device delivered it, handed to ``Camera.on_frame``.

data    the frame's bytes (JPEG data for MJPG, packed samples for YUY2 and
        UYVY, blue-green-red rows bottom row first for BGR3), a copy
width   pixels, height rows
info    its FrameInfo
"""

# What a frame built from a buffer by hand knows of itself: nothing.
_NO_INFO = FrameInfo(0, 0, 0, "")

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
        self.info = _NO_INFO if info is None else info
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
        info = "" if self.info is _NO_INFO else " #%d" % self.info.sequence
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
    width = _whole(width, "width", 1, 0xFFFF)
    height = _whole(height, "height", 1, 0xFFFF)
    block = np.zeros(image.header_length + width * height * image.channels * image.bits // 8,
                     np.uint8)
    _check(_c.resize(image.block, block, width, height), "resize")
    if isinstance(image, Image):
        return Image(block, image.info, image._reversed)
    return Frame(block, image.info)


# ---- the library's session ---------------------------------------------------

_FORMAT_BITS = {"tiff": 2, "tif": 2, "png": 4, "jpeg": 8, "jpg": 8, "bmp": 16}
_EXTENSIONS = {2: ".tif", 4: ".png", 8: ".jpg", 16: ".bmp"}

# The configuration sets the library names with the letters a..z.
LAST_SET = 25


def _default_config():
    """$XDG_CONFIG_HOME/lumenvista/camera, else ~/.config/lumenvista/camera.
    Nothing is made there: the directory comes with the first save."""
    base = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(base, "lumenvista", "camera")


class _Session:
    """The library's one session in this process, shared by every Camera.

    The library keeps one registry for the process: HdInitDevice on a
    running one announces the camera again (which stops its stream and
    reloads its settings) and HdExitDevice destroys it under every other
    user. So the first Camera starts the session, the others take handles
    on it, and only the last one closed ends it; a camera is stopped when
    the last handle on it goes. The save at exit that the C functions make
    is switched off for every camera found: the package writes only when
    asked.
    """

    def __init__(self):
        self._lock = threading.RLock()
        self._inside = None  # the thread in open or close, while it is there
        self._deferred = []  # closes that came from a finaliser meanwhile
        self.config = None
        self.chose = False  # a Camera's device chose the camera of the session
        self._users = 0
        self._handles = collections.Counter()  # device name: open handles

    def _quiet(self):
        for index in range(_c.device_count()):
            _c.set_auto_save(False, _c.device_name(index))

    def open(self, index, config, device=None):
        """Starts the session or joins it; the name of camera `index`,
        streaming. Raises, holding nothing, when there is no such camera."""
        with self._lock:
            outer, self._inside = self._inside, threading.get_ident()
            try:
                self._choose(device)
                return self._open(index, config)
            finally:
                self._inside = outer
                self._drain()

    def _choose(self, device):
        """Makes the device choice of a Camera: at the session's start, for
        the search that starts it; later only the camera in use agrees."""
        if self._users > 0:
            if device is None:
                return
            wanted = _device_named(device)
            for name in self._handles:
                result, info = _c.platform_info(name)
                if result == 0 and info["video_node"] != wanted.video_node:
                    raise ValueError("this process drives the camera %s; one process drives one "
                                     "camera of this model (close every Camera first)"
                                     % (info["video_node"],))
            return
        if device is None:
            if self.chose:
                # An earlier session's choice does not outlive it.
                _c.select_device("")
                self.chose = False
            return
        _check(_c.select_device(_device_named(device).video_node), "select the camera")
        self.chose = True

    def _open(self, index, config):
        if self._users == 0:
            path = _default_config() if config is None else config
            _c.init(path)
            self.config = path
            self._quiet()
        else:
            path = self.config if config is None else config
            if os.path.abspath(path) != os.path.abspath(self.config):
                raise ValueError("the cameras open in this process use the configuration %r; "
                                 "close every Camera before using %r" % (self.config, path))
            if _c.device_count() == 0:
                # Every camera has gone: search for them again, as the first
                # Camera did (nothing registered is disturbed by it).
                _c.init(self.config)
                self._quiet()
        self._users += 1
        try:
            for search in (False, True):
                if search:
                    # Its resume found the camera gone (unplugged while it
                    # streamed) and let go of it: search for it again, as
                    # the library wants for a camera plugged in anew.
                    _c.init(self.config)
                    self._quiet()
                count = _c.device_count()
                if count <= index:
                    raise NotFoundError("no camera %d found (%d registered)" % (index, count))
                name = _c.device_name(index)
                result = _c.resume(name)
                if result != NotFoundError.code or search or _c.device_count() > 0:
                    break
            _check(result, "resume")
            self._handles[name] += 1
            return name
        except BaseException:
            self._leave()
            raise

    def close(self, name):
        """Lets go of a handle on camera `name`."""
        with self._lock:
            if self._inside == threading.get_ident():
                # A finaliser run while this thread opens or closes another
                # handle: done when that has finished.
                self._deferred.append(name)
                return
            self._inside = threading.get_ident()
            try:
                self._close(name)
            finally:
                self._inside = None
                self._drain()

    def _close(self, name):
        if self._users == 0:
            return  # the session ended under it, as the interpreter exits
        self._handles[name] -= 1
        if self._handles[name] <= 0:
            del self._handles[name]
            _c.suspend(name)
        self._leave()

    def _leave(self):
        self._users -= 1
        if self._users == 0:
            self._handles.clear()
            self.config = None
            _c.exit()

    def _drain(self):
        while self._deferred and self._inside is None:
            self._inside = threading.get_ident()
            try:
                self._close(self._deferred.pop())
            finally:
                self._inside = None

    def end(self):
        """Ends the session whoever holds it (the interpreter is exiting)."""
        with self._lock:
            if self._users > 0:
                self._users = 1
                self._leave()


_SESSION = _Session()
atexit.register(_SESSION.end)


# ---- the camera --------------------------------------------------------------


class _Setting(property):
    """A camera setting: read as it is, set only to a value it takes."""


def _stepped(value, what, span):
    """A whole number inside span (lowest, highest, step), on one of its steps."""
    lowest, highest, step = span
    number = _whole(value, what, lowest, highest)
    if step > 1 and (number - lowest) % step:
        raise ArgumentError("%s %d is not a step of %d from %d" % (what, number, step, lowest))
    return number


def _ranged(what, get, put, span, doc):
    """A whole-number setting checked against the range span(cam) gives."""

    def fget(cam):
        return _check(get(cam._name), what)

    def fset(cam, value):
        _check(put(_stepped(value, what, span(cam)), cam._name), what)

    return _Setting(fget, fset, None, doc)


def _range(query):
    def span(cam):
        result, lowest, highest, step = query(cam._name)
        _check(result, "range")
        return lowest, highest, step
    return span


# The camera's flip setting holds the library's decode mode (bit 0 mirrors,
# bit 1 keeps the rows, which the decode otherwise reverses; frames and the
# library's files keep the bottom row first, so mode 2 is the picture as the
# camera sends it). Camera.flip keeps the mode with which the library's own
# decode gives its turn, bit 2 (ignored by the decode) marking upside down
# as chosen; a mode with bits 1 and 2 clear, the camera's default 0 among
# them, would turn the picture over and is decoded with the rows kept.
# lvcam keeps its --flip the same way. The decode swaps the setting for its
# mode while it runs, under one lock for every handle of the process.
def _stored_flip(flip):
    return (flip & 1) | (4 if flip & 2 else 2)


def _picture_flip(mode):
    return (mode & 1) | (2 if (mode & 6) == 4 else 0)


def _decode_flip_mode(mode):
    return mode | 2 if (mode & 6) == 0 else mode


_FLIP_LOCK = threading.Lock()


def _flagged(what, get, put, doc):
    """A setting that is on or off."""

    def fget(cam):
        result, on = get(cam._name)
        _check(result, what)
        return bool(on)

    def fset(cam, value):
        _check(put(_flag(value, what), cam._name), what)

    return _Setting(fget, fset, None, doc)


def _milliseconds(tenths):
    return "%.1f" % (tenths / 10.0)


def _deprecated(old, new):
    """A setting's former name: it reads and sets `new`, with a warning."""
    words = "Camera.%s is now Camera.%s" % (old, new)

    def fget(cam):
        warnings.warn(words, DeprecationWarning, stacklevel=2)
        return getattr(cam, new)

    def fset(cam, value):
        warnings.warn(words, DeprecationWarning, stacklevel=2)
        setattr(cam, new, value)

    return _Setting(fget, fset, None, "Deprecated: %s." % new)


def _ae_target_range(cam):
    # This camera reports no range (-4); its setter takes 0..15.
    result, lowest, highest, step = _c.ae_target_range(cam._name)
    return (lowest, highest, step) if result == 0 else (0, 15, 1)


Stretch = collections.namedtuple("Stretch", "low high automatic")
Stretch.__doc__ = """The decode's contrast stretch: levels low..high spread over 0..255, or
(automatic) the limits each frame's own histogram gives."""

# The stretch's limits, as the decode takes them.
_STRETCH_LOW = (0, 254, 1)
_STRETCH_HIGH = (1, 255, 1)


def _stretch_of(cam):
    result, low, high, automatic = _c.get_stretch(0, cam._name)
    _check(result, "stretch")
    return Stretch(low, high, bool(automatic))


def _set_stretch(cam, low, high, automatic):
    for channel in range(3):
        _check(_c.set_stretch(low, high, automatic, channel, cam._name), "stretch")


# The image format bits in the order the library writes them, as lvcam names them.
_IMAGE_FORMATS = (("jpg", 8), ("bmp", 16), ("png", 4), ("tif", 2))


def _image_formats(cam):
    result, bits = _c.get_image_format(cam._name)
    _check(result, "image format")
    return [name for name, bit in _IMAGE_FORMATS if bits & bit]


# ---- controls by name --------------------------------------------------------
#
# The same controls, names, order, units and defaults as lvcam's table (what
# `lvcam info --json` lists and its web view sets). A control that is also a
# Camera setting is set through that setting, so that it takes and refuses
# values as the attribute does (exposure rounded by the same rule); the others
# are checked by the same rules, and given in lvcam's words where the value is
# a word (a menu's option, a flag's name).

_FLIP_WORDS = ("normal", "mirrored", "upside down", "mirrored and upside down")
_STREAM_NAMES = {"YUY2": "yuy2", "UYVY": "uyvy", "MJPG": "mjpg", "BGR3": "rgb24"}
# Names info --json used before each control had one name.
_RENAMED = {"analog_gain": "gain", "format": "stream_format"}


def _option(name, options, value):
    """One of a menu's options: TypeError for anything but a text,
    ValueError for a text not offered."""
    if not isinstance(value, str):
        raise TypeError("%s: the value must be a text" % name)
    if value not in options:
        raise ValueError("%s: %r is not offered (%s)" % (name, value, ", ".join(options)))
    return value


def _options(name, options, value):
    """A list of a flags control's options (a text alone is not a list)."""
    if isinstance(value, str) or not isinstance(value, collections.abc.Iterable):
        raise TypeError("%s: the value must be a list of texts" % name)
    value = list(value)
    for item in value:
        if not isinstance(item, str):
            raise TypeError("%s: the value must be a list of texts" % name)
        _option(name, options, item)
    return value


def _stream_name(code):
    text = _fourcc_text(code)
    return _STREAM_NAMES.get(text, text)


def _stream_options(cam):
    names = []
    for code, _, _, _ in _c.formats(cam._name)[1]:
        if _stream_name(code) not in names:
            names.append(_stream_name(code))
    return names


def _stream_in_use(cam):
    """The running stream's format, or the one the next stream takes; None
    when the device tells none."""
    result, code, _ = _c.stream_in_use(cam._name)
    if result == UnsupportedError.code:
        return None
    _check(result, "stream_format")
    return _stream_name(code) if code else None


def _set_stream_format(cam, value):
    value = _option("stream_format", _stream_options(cam), value)
    code = next(c for c, _, _, _ in _c.formats(cam._name)[1] if _stream_name(c) == value)
    _check(_c.set_stream_format(code, 0, cam._name), "stream_format")
    # A running stream takes the format when it is rebuilt.
    if cam.streaming:
        _check(_c.set_resolution(_c.get_resolution(cam._name), cam._name), "stream_format")
    return _stream_in_use(cam) == value


def _attribute(name, taken=operator.eq):
    """get and put of a control that is the Camera setting `name`: set
    through the setting, with its checks, and read back (taken(read, given))."""

    def get(cam):
        return getattr(cam, name)

    def put(cam, value):
        setattr(cam, name, value)
        return bool(taken(get(cam), value))

    return get, put


def _exposure_taken(read, given):
    return read == _tenths(given) / 10.0


def _sizes(cam):
    return ["%dx%d" % size for size in cam.resolutions]


def _resolution():
    def get(cam):
        return "%dx%d" % cam.resolution

    def put(cam, value):
        sizes = _sizes(cam)
        cam.resolution = sizes.index(_option("resolution", sizes, value))
        return get(cam) == value

    return get, put


def _channel_gain(name, index):
    def get(cam):
        return cam.channel_gains[index]

    def put(cam, value):
        gains = list(cam.channel_gains)
        gains[index] = _stepped(value, name, cam.channel_gain_range)
        cam.channel_gains = gains
        return get(cam) == gains[index]

    return get, put


def _gamma_curve(name, channel):
    def span(cam):
        result, lowest, highest, step = _c.gamma_ex_range(channel, cam._name)
        _check(result, "gamma range")
        return lowest, highest, step

    def get(cam):
        return cam.curve_gamma[channel]

    def put(cam, value):
        curves = list(cam.curve_gamma)
        curves[channel] = _stepped(value, name, span(cam))
        cam.curve_gamma = curves
        return get(cam) == curves[channel]

    return span, get, put


def _stretch_automatic(cam, value):
    on = _flag(value, "stretch_automatic")
    low, high, _ = cam.stretch
    cam.stretch = (low, high, on)
    return cam.stretch.automatic == on


def _stretch_limit(which):
    def get(cam):
        return getattr(cam.stretch, which)

    def put(cam, value):
        name = "stretch_" + which
        limit = _stepped(value, name, _STRETCH_LOW if which == "low" else _STRETCH_HIGH)
        s = cam.stretch
        if which == "low" and limit >= s.high:
            raise ArgumentError("stretch_low must stay below stretch_high (%d)" % s.high)
        if which == "high" and limit <= s.low:
            raise ArgumentError("stretch_high must stay above stretch_low (%d)" % s.low)
        low, high = (limit, s.high) if which == "low" else (s.low, limit)
        cam.stretch = (low, high, s.automatic)
        return get(cam) == limit

    return get, put


def _flip():
    def get(cam):
        return _FLIP_WORDS[cam.flip & 3]

    def put(cam, value):
        cam.flip = _FLIP_WORDS.index(_option("flip", _FLIP_WORDS, value))
        return get(cam) == value

    return get, put


def _image_format(cam, value):
    names = _options("image_format", [name for name, _ in _IMAGE_FORMATS], value)
    cam.image_format = names
    return set(_image_formats(cam)) == set(names)


_Spec = collections.namedtuple("_Spec", "name label type unit default span options get put")


def _specs():
    def span(name):
        return lambda cam: getattr(cam, name + "_range")

    def attribute(name, label, kind, unit, default, spans=None, taken=operator.eq):
        return _Spec(name, label, kind, unit, default, spans, None, *_attribute(name, taken))

    specs = [
        _Spec("resolution", "resolution", "menu", None, 0, None, _sizes, *_resolution()),
        _Spec("stream_format", "stream format", "menu", None, None, None, _stream_options,
              _stream_in_use, _set_stream_format),
        attribute("exposure", "exposure", "number", "ms", 2.0, span("exposure"),
                  _exposure_taken),
        attribute("gain", "analog gain", "integer", None, 20, span("gain")),
        attribute("auto_exposure", "auto exposure", "boolean", None, False),
        attribute("ae_target", "auto-exposure target", "integer", None, 12, span("ae_target")),
        attribute("gamma_selection", "camera gamma curve", "integer", None, 1, span("gamma")),
        attribute("contrast", "contrast", "integer", None, 8, span("contrast")),
        attribute("saturation", "saturation", "integer", None, 6, span("saturation")),
        _Spec("red_gain", "red gain", "integer", None, 50, span("channel_gain"), None,
              *_channel_gain("red_gain", 0)),
        _Spec("blue_gain", "blue gain", "integer", None, 50, span("channel_gain"), None,
              *_channel_gain("blue_gain", 2)),
        attribute("monochrome", "monochrome", "boolean", None, False),
    ]
    for channel, colour in enumerate(("blue", "green", "red")):
        name = "gamma_" + colour
        curve_span, get, put = _gamma_curve(name, channel)
        specs.append(_Spec(name, "gamma " + colour, "integer", "%", 100, curve_span, None,
                           get, put))
    specs += [
        _Spec("stretch_automatic", "automatic stretch", "boolean", None, False, None, None,
              lambda cam: cam.stretch.automatic, _stretch_automatic),
        _Spec("stretch_low", "stretch from", "integer", None, 0, lambda cam: _STRETCH_LOW, None,
              *_stretch_limit("low")),
        _Spec("stretch_high", "stretch to", "integer", None, 255, lambda cam: _STRETCH_HIGH,
              None, *_stretch_limit("high")),
        _Spec("flip", "flip", "menu", None, "normal", None, lambda cam: list(_FLIP_WORDS),
              *_flip()),
        _Spec("image_format", "still formats", "flags", None, ["jpg"], None,
              lambda cam: [name for name, _ in _IMAGE_FORMATS], _image_formats, _image_format),
    ]
    return {spec.name: spec for spec in specs}


_SPECS = _specs()


class Control:
    """One of the camera's controls, by the name lvcam and its web view know it.

    ``value`` reads the camera; set, it is checked as the Camera attribute of
    the control checks it (a flag True/False or 1/0, a whole number an
    integer: TypeError otherwise; outside the camera's range: ArgumentError,
    a ValueError; an option not offered: ValueError) before the camera takes
    it, and read back after. ``type`` is "integer", "number", "boolean",
    "menu" (one of ``options``) or "flags" (a list of ``options``).
    """

    __slots__ = ("_cam", "_spec")

    def __init__(self, cam, spec):
        self._cam, self._spec = cam, spec

    name = property(lambda self: self._spec.name)
    label = property(lambda self: self._spec.label)
    type = property(lambda self: self._spec.type)
    unit = property(lambda self: self._spec.unit, doc="'ms', '%' or None")

    @property
    def default(self):
        """The value the camera or the library starts with."""
        default = self._spec.default
        if self._spec.options is not None and isinstance(default, int):
            options = self.options
            return options[default] if default < len(options) else None
        return list(default) if isinstance(default, list) else default

    @property
    def options(self):
        """The values a menu or flags control takes; None for the others."""
        return None if self._spec.options is None else self._spec.options(self._cam)

    @property
    def range(self):
        """(min, max, step) of a number; None for booleans, menus and flags."""
        if self._spec.span is None:
            return None
        lowest, highest, step = self._spec.span(self._cam)
        if self.type == "integer":
            return int(lowest), int(highest), int(step) if step > 0 else 1
        return lowest, highest, step

    min = property(lambda self: None if self.range is None else self.range[0])
    max = property(lambda self: None if self.range is None else self.range[1])
    step = property(lambda self: None if self.range is None else self.range[2])

    @property
    def value(self):
        return self._spec.get(self._cam)

    @value.setter
    def value(self, value):
        if not self._spec.put(self._cam, value):
            raise LumenvistaError("the camera did not take %s %r (it reports %r)"
                                  % (self.name, value, self.value))

    def as_dict(self):
        """The control as ``lvcam info --json`` gives it."""
        lowest, highest, step = self.range or (None, None, None)
        d = {"label": self.label, "type": self.type, "value": self.value,
             "min": lowest, "max": highest, "step": step, "default": self.default,
             "unit": self.unit}
        if self.options is not None:
            d["options"] = self.options
        return d

    def __repr__(self):
        unit = " " + self.unit if self.unit else ""
        return "<Control %s = %r%s>" % (self.name, self.value, unit)


class Controls(collections.abc.Mapping):
    """Every control of a camera by name, in the order ``lvcam info`` lists them."""

    __slots__ = ("_cam",)

    def __init__(self, cam):
        self._cam = cam

    def __getitem__(self, name):
        spec = _SPECS.get(name)
        if spec is None:
            if name in _RENAMED:
                raise KeyError("no control %r (it is called %s)" % (name, _RENAMED[name]))
            raise KeyError("no control %r (the controls: %s)" % (name, ", ".join(_SPECS)))
        return Control(self._cam, spec)

    def __iter__(self):
        return iter(_SPECS)

    def __len__(self):
        return len(_SPECS)

    def __repr__(self):
        return "<Controls %s>" % ", ".join(_SPECS)


# A camera attached (devices()): the values Camera(device=...) takes, as
# does its position in the list; chosen: the camera the next session's
# search takes.
Device = collections.namedtuple("Device", "video_node control_node usb_path serial chosen")


def devices():
    """Every camera of this model attached, registered or not, in bus order.

    The library files cameras under their model name, so one process drives
    one camera: to use several, run one process for each, each with its own
    Camera(device=...)."""
    result, count = _c.attached_count()
    _check(result, "list the cameras")
    found = []
    for index in range(count):
        result, video, control, usb, serial, chosen = _c.attached_info(index)
        if result == 0:  # a camera unplugged as it was listed is left out
            found.append(Device(video, control, usb, serial, chosen))
    return found


def _device_named(device):
    """The attached camera `device` names: an index into devices(), or its
    capture node, control node, USB path or serial number."""
    attached = devices()
    if isinstance(device, Device):
        device = device.video_node
    if _is_bool(device) or not isinstance(device, (int, str)):
        raise TypeError("device is an index or a node, USB path or serial, not %r" % (device,))
    if isinstance(device, int):
        if 0 <= device < len(attached):
            return attached[device]
    elif device:
        for d in attached:
            if device in (d.video_node, d.control_node, d.usb_path, d.serial):
                return d
    raise NotFoundError("no camera %r attached; %s" % (
        device, "the cameras are " + ", ".join(
            "%d %s (USB %s)" % (i, d.video_node, d.usb_path or "-")
            for i, d in enumerate(attached))
        if attached else "none is"))


class Camera:
    """The first (or index-th) camera, streaming until close().

    Every Camera of the process is a handle on the library's one session:
    the first starts it (with the configuration path `config`, by default
    $XDG_CONFIG_HOME/lumenvista/camera), the others share it and its camera
    (`config` None, or the same path), and the camera stops when the last
    handle on it closes. ``with Camera() as cam:`` closes on leaving.
    Closing saves nothing: ``save_configuration`` keeps the settings.

    `device` chooses among several cameras attached: an index into
    devices(), or a camera's capture node, control node, USB path or serial
    number (None: LUMENVISTA_DEVICE, else the first in bus order). One
    process drives one camera of this model: a Camera for another camera
    while one is open raises ValueError.
    `queue` sets queue_length as the camera opens.
    """

    __slots__ = ("_device", "_open", "__weakref__")

    def __init__(self, index=0, config=None, device=None, queue=None):
        self._open = False
        self._device = ""
        index = _whole(index, "camera index", 0, _INT32_MAX)
        if config is not None:
            if not isinstance(config, (str, os.PathLike)):
                raise TypeError("config is a path, not %r" % (config,))
            config = os.fspath(config)
        if queue is not None:
            queue = _whole(queue, "queue", 1, QUEUE_LENGTH_MAX)
        self._device = _SESSION.open(index, config, device)
        self._open = True
        if queue is not None:
            try:
                self.queue_length = queue
            except BaseException:
                self.close()
                raise

    # -- lifetime
    def close(self):
        """Lets go of the camera: it stops when no other Camera holds it,
        and the library's session ends with the last Camera. Saves nothing."""
        if self._open:
            self._open = False
            _SESSION.close(self._device)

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
    def _name(self):
        if not self._open:
            raise NotFoundError("the camera %r was closed" % (self._device,))
        return self._device

    @property
    def name(self):
        return self._device

    @property
    def streaming(self):
        return _c.device_state(self._name) == 1

    def resume(self):
        _check(_c.resume(self._name), "resume")

    def suspend(self):
        _check(_c.suspend(self._name), "suspend")

    def _block(self):
        return np.empty(_c.recv_mem_size(self._name), np.uint8)

    # -- frames
    def grab(self, timeout=1.0, into=None):
        """The next frame: waits for one newer than the last taken, at most
        `timeout` seconds (0: no wait; None: no limit; at most LONGEST_WAIT).
        Raises NoFrameError at the time-out and StoppedError when the camera
        does not stream. `into` reuses the buffer of an earlier frame (that
        frame's pixels are then replaced)."""
        ms = _timeout_ms(timeout)
        if into is not None and not isinstance(into, Frame):
            raise TypeError("into is a Frame, not %r" % (into,))
        block = into.block if into is not None else self._block()
        result, info = _c.wait_frame(block, ms, self._name)
        _check(result, "grab")
        return Frame(block, _frame_info(info))

    def poll(self):
        """The newest frame if one arrived since the last taken, else None
        (with the camera's fixed wait, as HdGetRawData). Raises StoppedError
        when the camera does not stream (suspended, or its stream ended)."""
        block = self._block()
        result, info = _c.grab_frame(block, self._name)
        if result == NoFrameError.code:
            return None
        _check(result, "poll")
        return Frame(block, _frame_info(info))

    def stream(self, count=None, timeout=1.0):
        """Yields `count` frames (None: until the camera stops), each as grab()."""
        if count is not None:
            count = _whole(count, "count", 0, sys.maxsize)
        _timeout_ms(timeout)
        return self._frames(count, timeout)

    def _frames(self, count, timeout):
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
        if not isinstance(frame, Frame):
            raise TypeError("decode takes a Frame, not %r" % (frame,))
        block = self._block()
        with _FLIP_LOCK:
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
        path = os.fspath(path)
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
            if not isinstance(f, str) or f.lower() not in _FORMAT_BITS:
                raise ValueError("unknown image format %r" % (f,))
            bits |= _FORMAT_BITS[f.lower()]
        _check(_c.save_file(image.block, base, bits, self._name), "save")
        return [base + _EXTENSIONS[b] for b in sorted(_EXTENSIONS) if bits & b]

    # -- controls with ranges
    @_Setting
    def exposure(self):
        """Exposure in milliseconds, which the camera counts in tenths: a value
        is taken to the nearest tenth (a half upwards: 5.55 is 5.6, 5.45 is
        5.5), and refused when that is outside exposure_range."""
        milliseconds = _c.get_exposure(self._name)
        if milliseconds < 0:
            _check(int(milliseconds), "exposure")
        return _tenths(milliseconds) / 10.0

    @exposure.setter
    def exposure(self, value):
        tenths = _tenths(_real(value, "exposure"))
        result, lowest, highest, _ = _c.exposure_range(self._name)
        _check(result, "exposure range")
        lowest, highest = _tenths(lowest), _tenths(highest)
        if not lowest <= tenths <= highest:
            raise ArgumentError("exposure %r ms is outside the camera's range %s..%s ms"
                             % (value, _milliseconds(lowest), _milliseconds(highest)))
        # The library truncates milliseconds x 10 in single precision (2.3
        # would become 22 tenths); half a hundredth more lands on the tenth.
        _check(_c.set_exposure(tenths / 10.0 + 0.005, self._name), "exposure")

    gain = _ranged("gain", _c.get_gain, _c.set_gain, _range(_c.gain_range),
                   "Analog gain in register units.")
    contrast = _ranged("contrast", _c.get_contrast, _c.set_contrast, _range(_c.contrast_range),
                       "The camera's contrast.")
    saturation = _ranged("saturation", _c.get_saturation, _c.set_saturation,
                         _range(_c.saturation_range), "The camera's saturation.")
    gamma_selection = _ranged("gamma_selection", _c.get_gamma, _c.set_gamma,
                              _range(_c.gamma_range), "The camera's gamma curve selection.")
    # lvcam's --gamma is the decode's curves (curve_gamma), hence the new name.
    gamma = _deprecated("gamma", "gamma_selection")
    ae_target = _ranged("ae_target", _c.get_ae_target, _c.set_ae_target, _ae_target_range,
                        "The brightness the camera's auto exposure aims at.")

    @property
    def controls(self):
        """Every control by the name lvcam gives it: name -> Control."""
        return Controls(self)

    @_Setting
    def stretch(self):
        """The decode's contrast stretch, Stretch(low, high, automatic); set it
        with (low, high), which is not automatic, or (low, high, automatic):
        whole numbers 0 <= low < high <= 255 and a flag."""
        return _stretch_of(self)

    @stretch.setter
    def stretch(self, value):
        if isinstance(value, (str, bytes)) or not isinstance(value, collections.abc.Iterable):
            raise TypeError("stretch takes (low, high) or (low, high, automatic), not %r"
                            % (value,))
        values = list(value)
        if len(values) not in (2, 3):
            raise ValueError("stretch takes (low, high) or (low, high, automatic), not %d values"
                             % len(values))
        low = _whole(values[0], "stretch low", *_STRETCH_LOW[:2])
        high = _whole(values[1], "stretch high", *_STRETCH_HIGH[:2])
        automatic = _flag(values[2], "stretch automatic") if len(values) == 3 else False
        if low >= high:
            raise ArgumentError("stretch low %d must stay below stretch high %d" % (low, high))
        _set_stretch(self, low, high, automatic)

    @_Setting
    def image_format(self):
        """The formats of the camera's own saves, of 'jpg', 'bmp', 'png', 'tif'
        (also 'jpeg', 'tiff'); set it with a list of them or one."""
        return tuple(_image_formats(self))

    @image_format.setter
    def image_format(self, names):
        if isinstance(names, str):
            names = [names]
        if not isinstance(names, collections.abc.Iterable):
            raise TypeError("image_format takes names such as 'png', not %r" % (names,))
        bits = 0
        for name in names:
            if not isinstance(name, str):
                raise TypeError("image_format takes names such as 'png', not %r" % (name,))
            if name.lower() not in _FORMAT_BITS:
                raise ValueError("unknown image format %r (jpg, bmp, png, tif)" % (name,))
            bits |= _FORMAT_BITS[name.lower()]
        _c.set_image_format(bits, self._name)

    @property
    def exposure_range(self):
        """(minimum, maximum, step) in milliseconds, to the tenth."""
        result, lowest, highest, step = _c.exposure_range(self._name)
        _check(result, "exposure range")
        return tuple(_tenths(v) / 10.0 for v in (lowest, highest, step))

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
    def ae_target_range(self):
        return _ae_target_range(self)

    @_Setting
    def channel_gains(self):
        """The colour gains (red, fixed middle one, blue as the camera orders them)."""
        result, a, b, c = _c.get_channel_gain(self._name)
        _check(result, "channel gains")
        return a, b, c

    @channel_gains.setter
    def channel_gains(self, gains):
        lowest, highest, _ = self.channel_gain_range
        fixed = self.channel_gains[1]

        def check(value, position):
            if position != 1:
                return _whole(value, "channel gain", lowest, highest)
            if _whole(value, "channel gain", 0, _INT32_MAX) != fixed:
                raise ValueError("the middle gain is fixed at %d" % fixed)
            return fixed

        a, b, c = _three(gains, "channel_gains", check)
        _c.set_channel_gain(a, b, c, self._name)

    @property
    def channel_gain_range(self):
        return _range(_c.channel_gain_range)(self)

    @_Setting
    def curve_gamma(self):
        """The software gamma curve of each channel (blue, green, red), percent."""
        return tuple(_check(_c.get_gamma_ex(ch, self._name), "gamma") for ch in range(3))

    @curve_gamma.setter
    def curve_gamma(self, values):
        def check(value, channel):
            result, lowest, highest, _ = _c.gamma_ex_range(channel, self._name)
            _check(result, "gamma range")
            return _whole(value, "curve_gamma", lowest, highest)

        for channel, value in enumerate(_three(values, "curve_gamma", check)):
            _c.set_gamma_ex(value, channel, self._name)

    monochrome = _flagged("monochrome", _c.get_monochrome, _c.set_monochrome,
                          "Grey pictures from the camera.")
    auto_exposure = _flagged("auto_exposure", _c.get_auto_exposure, _c.set_auto_exposure,
                             "The camera's own exposure control (it sets exposure and gain).")

    @_Setting
    def flip(self):
        """How ``decode`` turns the picture the camera sends: 0 not at all,
        1 mirrored, 2 upside down, 3 both (bit 0 mirrors, bit 1 turns upside
        down). Kept in the camera's flip setting as lvcam's ``--flip`` is:
        as the mode with which the library's own decode turns it so."""
        with _FLIP_LOCK:
            return _picture_flip(_check(_c.get_flip(self._name), "flip"))

    @flip.setter
    def flip(self, mode):
        mode = _whole(mode, "flip", 0, 3)
        with _FLIP_LOCK:
            _c.set_flip(_stored_flip(mode), self._name)

    @_Setting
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
        if isinstance(rect, (str, bytes)) or not isinstance(rect, collections.abc.Iterable):
            raise TypeError("roi takes (x, y, width, height) or None, not %r" % (rect,))
        rect = list(rect)
        if len(rect) != 4:
            raise ValueError("roi takes (x, y, width, height), not %d values" % len(rect))
        width, height = self.resolution
        x = _whole(rect[0], "region x", 0, width - 1)
        y = _whole(rect[1], "region y", 0, height - 1)
        w = _whole(rect[2], "region width", 1, _INT32_MAX)
        h = _whole(rect[3], "region height", 1, _INT32_MAX)
        _check(_c.set_roi(x, y, w, h, self._name), "roi")

    @property
    def resolutions(self):
        """The sizes the camera streams, by index."""
        return _c.resolutions(self._name)

    @_Setting
    def resolution(self):
        """The current frame size (width, height); set it by size or index."""
        return self.resolutions[_check(_c.get_resolution(self._name), "resolution")]

    @resolution.setter
    def resolution(self, value):
        sizes = self.resolutions
        if isinstance(value, collections.abc.Iterable) and not isinstance(value, (str, bytes)):
            size = tuple(value)
            if len(size) != 2:
                raise ValueError("a resolution is (width, height) or an index, not %r" % (value,))
            size = tuple(_whole(v, "resolution", 1, 0xFFFF) for v in size)
            if size not in sizes:
                raise ValueError("no resolution %r; the camera has %r" % (value, sizes))
            index = sizes.index(size)
        else:
            try:
                index = _whole(value, "resolution", 0, len(sizes) - 1)
            except ValueError:
                raise ValueError("no resolution %r; the camera has %r" % (value, sizes)) from None
        _check(_c.set_resolution(index, self._name), "resolution")

    @property
    def formats(self):
        """The formats the camera offers."""
        _, listed = _c.formats(self._name)
        return [StreamFormat(_fourcc_text(code), w, h,
                             tuple(round(1e7 / i, 3) for i in intervals if i > 0))
                for code, w, h, intervals in listed]

    @_Setting
    def format(self):
        """The format asked for at the next resume or resolution change:
        (code, frames per second); ('', 0) for the camera's own. Set it as
        'MJPG' or ('MJPG', 30) (fps 0: the camera's own rate)."""
        result, code, interval = _c.get_stream_format(self._name)
        _check(result, "format")
        return _fourcc_text(code), (round(1e7 / interval, 3) if interval else 0)

    @format.setter
    def format(self, value):
        if isinstance(value, str):
            code, fps = value, 0
        elif isinstance(value, tuple) and len(value) == 2:
            code, fps = value
        else:
            raise TypeError("a format is 'MJPG' or ('MJPG', fps), not %r" % (value,))
        fourcc = _fourcc_code(code)
        fps = _real(fps, "frames per second")
        if fps < 0:
            raise ValueError("frames per second %r is negative (0: the camera's own)" % (fps,))
        interval = 0
        if fps:
            # The device's interval nearest to the rate asked for.
            offered = [i for f in _c.formats(self._name)[1]
                       if not code or f[0] == fourcc for i in f[3]]
            if not offered:
                raise ValueError("format %r is not offered" % (code,))
            interval = min(offered, key=lambda i: abs(1e7 / i - fps))
            if abs(1e7 / interval - fps) > 0.01 * fps:
                raise ValueError("no rate near %r frames/s for %r" % (fps, code))
        result = _c.set_stream_format(fourcc, interval, self._name)
        if result == ArgumentError.code:
            raise ValueError("format %r at %r frames/s is not offered" % (code, fps))
        _check(result, "format")

    # -- the library's settings
    @_Setting
    def fixed_waits(self):
        """The camera's fixed 10 ms waits before each poll() and decode()."""
        return bool(_check(_c.get_fixed_waits(self._name), "fixed waits"))

    @fixed_waits.setter
    def fixed_waits(self, on):
        _check(_c.set_fixed_waits(_flag(on, "fixed_waits"), self._name), "fixed waits")

    @_Setting
    def queue_length(self):
        """How many frames wait to be taken (1, the default: only the newest).
        With more, grab() and on_frame take them in order, so a pause of the
        program loses none until the queue is full; each takes memory for one
        frame (about 4 MB at 1920 x 1080)."""
        result, frames = _c.get_queue_length(self._name)
        _check(result, "queue length")
        return frames

    @queue_length.setter
    def queue_length(self, frames):
        frames = _whole(frames, "queue_length", 1, QUEUE_LENGTH_MAX)
        _check(_c.set_queue_length(frames, self._name), "queue length")

    def on_frame(self, fn):
        """Calls fn(RawFrame) with each frame from now on, on a thread of the
        library's own (the interpreter held only during the call), in place of
        grab(): a frame goes to one or the other. A slow fn drops frames once
        the queue is full (counted in info.dropped); it never holds up the
        stream. fn(None) removes it; once that returns, no call is under way
        (from inside fn it takes effect after the call). An exception fn
        raises is reported through sys.unraisablehook and the calls go on."""
        if fn is None:
            _check(_c.set_frame_callback(None, self._name), "on_frame")
            return
        if not callable(fn):
            raise TypeError("on_frame takes a function or None, not %r" % (fn,))

        def call(data, width, height, info):
            fn(RawFrame(data, width, height, _frame_info(info)))

        _check(_c.set_frame_callback(call, self._name), "on_frame")

    @_Setting
    def workers(self):
        """Threads sharing the pixel work of a grab and a decode (1: none started)."""
        return _check(_c.get_workers(self._name), "workers")

    @workers.setter
    def workers(self, count):
        _check(_c.set_workers(_whole(count, "workers", 1, 16), self._name), "workers")

    @_Setting
    def auto_save(self):
        """Whether the camera's settings are saved into the current set when
        the library's session ends: off in this package (the C functions'
        save at exit), True asks for it."""
        return bool(_check(_c.get_auto_save(self._name), "auto save"))

    @auto_save.setter
    def auto_save(self, on):
        _check(_c.set_auto_save(_flag(on, "auto_save"), self._name), "auto save")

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
        if not isinstance(frame, Frame):
            raise TypeError("calc_flatfield takes a Frame, not %r" % (frame,))
        _check(_c.calc_flatfield(frame.block, self._name), "flat field")

    flatfield = _flagged("flatfield", _c.get_flatfield_state, _c.set_flatfield_state,
                         "The flat-field correction of decoded images.")

    def default_configuration(self):
        """Restores the camera's own defaults (nothing is saved)."""
        _check(_c.set_default_configuration(self._name), "default configuration")

    @property
    def current_configuration(self):
        """The number of the current configuration set."""
        return _check(_c.get_current_configuration(self._name), "configuration")

    def _set_file(self, number):
        return _SESSION.config + chr(ord("a") + number) + ".txt"

    def save_configuration(self, number):
        """Saves the settings as set 0..25, which becomes current (the
        configuration's directory is made when missing). Raises WriteError
        when the disk refused it; the set saved before is then kept."""
        number = _whole(number, "configuration set", 0, LAST_SET)
        name = self._name
        directory = os.path.dirname(_SESSION.config)
        if directory:
            try:
                os.makedirs(directory, exist_ok=True)
            except OSError as error:
                raise WriteError("save configuration: cannot make %s: %s"
                                 % (directory, error.strerror or error)) from error
        result = _c.save_configuration(number, name)
        if result == WriteError.code:
            raise WriteError("save configuration: could not write set %d to %s (%d)"
                             % (number, self._set_file(number), result))
        _check(result, "save configuration")

    def load_configuration(self, number):
        """Loads set 0..25 and makes it current. Raises FileNotFoundError for
        a set never saved (the library would load it as nothing)."""
        number = _whole(number, "configuration set", 0, LAST_SET)
        name = self._name
        path = self._set_file(number)
        if not os.path.isfile(path):
            raise FileNotFoundError(errno.ENOENT, "configuration set %d has not been saved"
                                    % number, path)
        _check(_c.load_configuration(number, name), "load configuration")
