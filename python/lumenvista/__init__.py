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
"""

import collections
import collections.abc
import math
import numbers
import os
import struct
import warnings
import zlib

import numpy as np

from . import _lumenvista as _c

__all__ = [
    "Camera", "Control", "Controls", "Stretch", "Frame", "Image", "FrameInfo", "StreamFormat",
    "resize",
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
    """

    def __init__(self, block, info=None, rows_reversed=True):
        super().__init__(block, info)
        self._reversed = rows_reversed

    def _rows_top_first(self):
        # The decode's default flip reverses the rows: then they are stored top
        # row first; a flip mode that keeps them leaves them bottom-up.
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


def _ae_target_range(cam):
    # This camera reports no range (-4); its setter takes 0..15.
    result, lo, hi, step = _c.ae_target_range(cam._name)
    return (lo, hi, step) if result == 0 else (0, 15, 1)


Stretch = collections.namedtuple("Stretch", "low high automatic")
Stretch.__doc__ = """The decode's contrast stretch: levels low..high spread over 0..255, or
(automatic) the limits each frame's own histogram gives."""


# ---- controls by name --------------------------------------------------------
#
# The same controls, names, order, units and defaults as lvcam's table (what
# `lvcam info --json` lists and its web view sets), with the same checks.

_FLIP_WORDS = ("normal", "mirrored", "upside down", "mirrored and upside down")
_STREAM_NAMES = {"YUY2": "yuy2", "UYVY": "uyvy", "MJPG": "mjpg", "BGR3": "rgb24"}
# The image format bits in the order the library writes them, as lvcam names them.
_IMAGE_FORMATS = (("jpg", 8), ("bmp", 16), ("png", 4), ("tif", 2))
# Names info --json used before each control had one name.
_RENAMED = {"analog_gain": "gain", "format": "stream_format"}


def _tenths(value):
    """A value in tenths of its unit, halves away from zero, as lvcam rounds."""
    return math.copysign(math.floor(abs(value) * 10.0 + 0.5), value)


def _stream_name(code):
    text = _fourcc_text(code)
    return _STREAM_NAMES.get(text, text)


def _stream_options(cam):
    names = []
    for code, _, _, _ in _c.formats(cam._name)[1]:
        if _stream_name(code) not in names:
            names.append(_stream_name(code))
    return names


def _chosen_stream_format(cam):
    """The format asked for; None while the camera chooses its own."""
    result, code, _ = _c.get_stream_format(cam._name)
    _check(result, "stream_format")
    return _stream_name(code) if code else None


def _set_stream_format(cam, value):
    code = next(c for c, _, _, _ in _c.formats(cam._name)[1] if _stream_name(c) == value)
    _check(_c.set_stream_format(code, 0, cam._name), "stream_format")
    # A running stream takes the format when it is rebuilt.
    if cam.streaming:
        _check(_c.set_resolution(_c.get_resolution(cam._name), cam._name), "stream_format")
    return _chosen_stream_format(cam) == value


def _set_exposure(cam, value):
    tenths = _tenths(value)
    # The library truncates milliseconds x 10 in single precision: half a
    # tenth more lands on the tenth asked for.
    _c.set_exposure(tenths / 10.0 + 0.005, cam._name)
    return _tenths(_c.get_exposure(cam._name)) == tenths


def _stretch_of(cam):
    result, low, high, automatic = _c.get_stretch(0, cam._name)
    _check(result, "stretch")
    return Stretch(low, high, automatic)


def _set_stretch(cam, low, high, automatic):
    for channel in range(3):
        _check(_c.set_stretch(int(low), int(high), bool(automatic), channel, cam._name), "stretch")


def _set_stretch_limit(which):
    def put(cam, value):
        s = _stretch_of(cam)
        low, high = (value, s.high) if which == "low" else (s.low, value)
        if low >= high:
            other, relation = ("high", "below") if which == "low" else ("low", "above")
            raise ValueError("stretch_%s must stay %s stretch_%s (%d)"
                             % (which, relation, other, s.high if which == "low" else s.low))
        _set_stretch(cam, low, high, s.automatic)
        return True
    return put


def _image_formats(cam):
    result, bits = _c.get_image_format(cam._name)
    _check(result, "image format")
    return [name for name, bit in _IMAGE_FORMATS if bits & bit]


def _set_image_formats(cam, names):
    bits = sum(bit for name, bit in _IMAGE_FORMATS if name in names)
    _c.set_image_format(bits, cam._name)
    return _c.get_image_format(cam._name)[1] == bits


def _query(get, what):
    """A getter of a value the library returns, or raises the error of its result."""
    return lambda cam: _check(get(cam._name), what)


def _read_back(put, get):
    """A setter that checks what the camera took."""
    def apply(cam, value):
        put(value, cam._name)
        return get(cam) == value
    return apply


def _channel_gain(index):
    def get(cam):
        return cam.channel_gains[index]

    def put(cam, value):
        gains = list(cam.channel_gains)
        gains[index] = value
        _c.set_channel_gain(*gains, cam._name)
        return cam.channel_gains[index] == value
    return get, put


def _gamma_curve(channel):
    def span(cam):
        result, lo, hi, step = _c.gamma_ex_range(channel, cam._name)
        _check(result, "gamma range")
        return lo, hi, step

    def get(cam):
        return _check(_c.get_gamma_ex(channel, cam._name), "gamma")

    def put(cam, value):
        _c.set_gamma_ex(value, channel, cam._name)
        return get(cam) == value
    return span, get, put


_Spec = collections.namedtuple("_Spec", "name label type unit default span options get put")


def _specs():
    def flag(query, what):
        def get(cam):
            result, on = query(cam._name)
            _check(result, what)
            return bool(on)
        return get

    red, blue = _channel_gain(0), _channel_gain(2)
    curves = [_gamma_curve(channel) for channel in range(3)]
    specs = [
        _Spec("resolution", "resolution", "menu", None, 0, None,
              lambda cam: ["%dx%d" % size for size in cam.resolutions],
              lambda cam: "%dx%d" % cam.resolution,
              lambda cam, v: _check(_c.set_resolution(
                  ["%dx%d" % size for size in cam.resolutions].index(v), cam._name),
                  "resolution") == 0),
        _Spec("stream_format", "stream format", "menu", None, None, None, _stream_options,
              _chosen_stream_format, _set_stream_format),
        _Spec("exposure", "exposure", "number", "ms", 2.0,
              lambda cam: tuple(_tenths(v) / 10.0 for v in _range(_c.exposure_range)(cam)),
              None, lambda cam: _tenths(_check(_c.get_exposure(cam._name), "exposure")) / 10.0,
              _set_exposure),
        _Spec("gain", "analog gain", "integer", None, 20, _range(_c.gain_range), None,
              _query(_c.get_gain, "gain"),
              _read_back(_c.set_gain, _query(_c.get_gain, "gain"))),
        _Spec("auto_exposure", "auto exposure", "boolean", None, False, None, None,
              flag(_c.get_auto_exposure, "auto exposure"),
              _read_back(_c.set_auto_exposure, flag(_c.get_auto_exposure, "auto exposure"))),
        _Spec("ae_target", "auto-exposure target", "integer", None, 12, _ae_target_range, None,
              _query(_c.get_ae_target, "ae target"),
              _read_back(_c.set_ae_target, _query(_c.get_ae_target, "ae target"))),
        _Spec("gamma_selection", "camera gamma curve", "integer", None, 1,
              _range(_c.gamma_range), None, _query(_c.get_gamma, "gamma"),
              _read_back(_c.set_gamma, _query(_c.get_gamma, "gamma"))),
        _Spec("contrast", "contrast", "integer", None, 8, _range(_c.contrast_range), None,
              _query(_c.get_contrast, "contrast"),
              _read_back(_c.set_contrast, _query(_c.get_contrast, "contrast"))),
        _Spec("saturation", "saturation", "integer", None, 6, _range(_c.saturation_range), None,
              _query(_c.get_saturation, "saturation"),
              _read_back(_c.set_saturation, _query(_c.get_saturation, "saturation"))),
        _Spec("red_gain", "red gain", "integer", None, 50, _range(_c.channel_gain_range), None,
              *red),
        _Spec("blue_gain", "blue gain", "integer", None, 50, _range(_c.channel_gain_range), None,
              *blue),
        _Spec("monochrome", "monochrome", "boolean", None, False, None, None,
              flag(_c.get_monochrome, "monochrome"),
              _read_back(_c.set_monochrome, flag(_c.get_monochrome, "monochrome"))),
    ]
    for (span, get, put), colour in zip(curves, ("blue", "green", "red")):
        specs.append(_Spec("gamma_" + colour, "gamma " + colour, "integer", "%", 100, span, None,
                           get, put))
    specs += [
        _Spec("stretch_automatic", "automatic stretch", "boolean", None, False, None, None,
              lambda cam: _stretch_of(cam).automatic,
              lambda cam, v: _set_stretch(cam, *_stretch_of(cam)[:2], v) or True),
        _Spec("stretch_low", "stretch from", "integer", None, 0, lambda cam: (0, 254, 1), None,
              lambda cam: _stretch_of(cam).low, _set_stretch_limit("low")),
        _Spec("stretch_high", "stretch to", "integer", None, 255, lambda cam: (1, 255, 1), None,
              lambda cam: _stretch_of(cam).high, _set_stretch_limit("high")),
        _Spec("flip", "flip", "menu", None, "normal", None, lambda cam: list(_FLIP_WORDS),
              lambda cam: _FLIP_WORDS[_check(_c.get_flip(cam._name), "flip") & 3],
              _read_back(lambda v, n: _c.set_flip(_FLIP_WORDS.index(v), n),
                         lambda cam: _FLIP_WORDS[_check(_c.get_flip(cam._name), "flip") & 3])),
        _Spec("image_format", "still formats", "flags", None, ["jpg"], None,
              lambda cam: [name for name, _ in _IMAGE_FORMATS], _image_formats,
              lambda cam, v: _set_image_formats(cam, v)),
    ]
    return {spec.name: spec for spec in specs}


_SPECS = _specs()


def _number(value):
    return "%g" % value


class Control:
    """One of the camera's controls, by the name lvcam and its web view know it.

    ``value`` reads the camera and, set, checks the value as lvcam does (its
    type: TypeError; outside the camera's range or not offered: ValueError)
    before the camera takes it. ``type`` is "integer", "number", "boolean",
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
        lo, hi, step = self._spec.span(self._cam)
        if self.type == "integer":
            return int(lo), int(hi), int(step) if step > 0 else 1
        return lo, hi, step

    min = property(lambda self: None if self.range is None else self.range[0])
    max = property(lambda self: None if self.range is None else self.range[1])
    step = property(lambda self: None if self.range is None else self.range[2])

    @property
    def value(self):
        return self._spec.get(self._cam)

    @value.setter
    def value(self, value):
        value = self._checked(value)
        if not self._spec.put(self._cam, value):
            raise LumenvistaError("the camera did not take %s %r (it reports %r)"
                                  % (self.name, value, self.value))

    def _checked(self, value):
        name, kind = self.name, self.type
        if kind == "boolean":
            if not isinstance(value, bool):
                raise TypeError("%s: the value must be True or False" % name)
            return value
        if kind == "menu":
            if not isinstance(value, str):
                raise TypeError("%s: the value must be a text" % name)
            if value not in self.options:
                raise ValueError("%s: %r is not offered (%s)"
                                 % (name, value, ", ".join(self.options)))
            return value
        if kind == "flags":
            if isinstance(value, str) or not isinstance(value, collections.abc.Iterable):
                raise TypeError("%s: the value must be a list of texts" % name)
            value = list(value)
            for item in value:
                if not isinstance(item, str):
                    raise TypeError("%s: the value must be a list of texts" % name)
                if item not in self.options:
                    raise ValueError("%s: %r is not offered (%s)"
                                     % (name, item, ", ".join(self.options)))
            return value
        integer = kind == "integer"
        if isinstance(value, bool) or not isinstance(
                value, numbers.Integral if integer else numbers.Real):
            raise TypeError("%s: the value must be a %s"
                            % (name, "whole number" if integer else "number"))
        lo, hi, step = self.range
        # Numbers are compared in the camera's tenths.
        if not (lo <= value <= hi if integer else
                math.isfinite(value) and _tenths(lo) <= _tenths(value) <= _tenths(hi)):
            raise ValueError("%s: %s is outside the camera's range %s..%s"
                             % (name, _number(value), _number(lo), _number(hi)))
        if integer and step > 1 and (value - lo) % step:
            raise ValueError("%s: %s is not a step of %s" % (name, _number(value), _number(step)))
        return int(value) if integer else float(value)

    def as_dict(self):
        """The control as ``lvcam info --json`` gives it."""
        lo, hi, step = self.range or (None, None, None)
        d = {"label": self.label, "type": self.type, "value": self.value,
             "min": lo, "max": hi, "step": step, "default": self.default, "unit": self.unit}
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
        flip and statistics (a pending still save is written from it)."""
        block = self._block()
        reversed_rows = (_c.get_flip(self._name) & 2) == 0
        _check(_c.decode(frame.block, block, self._name), "decode")
        return Image(block, frame.info, reversed_rows)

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
    gamma_selection = _Control(lambda n: _c.get_gamma(n), lambda v, n: _c.set_gamma(v, n),
                               _range(_c.gamma_range), int,
                               "The camera's gamma curve selection.")
    ae_target = _Control(lambda n: _c.get_ae_target(n), lambda v, n: _c.set_ae_target(v, n),
                         _ae_target_range, int,
                         "The brightness the camera's auto exposure aims at.")

    @property
    def controls(self):
        """Every control by the name lvcam gives it: name -> Control."""
        return Controls(self)

    @property
    def gamma(self):
        """Deprecated: gamma_selection (lvcam's --gamma is the curves, curve_gamma)."""
        warnings.warn("Camera.gamma is now Camera.gamma_selection", DeprecationWarning,
                      stacklevel=2)
        return self.gamma_selection

    @gamma.setter
    def gamma(self, value):
        warnings.warn("Camera.gamma is now Camera.gamma_selection", DeprecationWarning,
                      stacklevel=2)
        self.gamma_selection = value

    @property
    def stretch(self):
        """The decode's contrast stretch, Stretch(low, high, automatic); set it
        with (low, high) or (low, high, automatic), 0 <= low < high <= 255."""
        return _stretch_of(self)

    @stretch.setter
    def stretch(self, value):
        low, high, automatic = (tuple(value) + (False,))[:3]
        if not 0 <= low < high <= 255:
            raise ValueError("stretch %r: the limits must satisfy 0 <= low < high <= 255"
                             % (value,))
        _set_stretch(self, low, high, automatic)

    @property
    def image_format(self):
        """The formats of the camera's own saves: names of 'jpg', 'bmp', 'png', 'tif'."""
        return tuple(_image_formats(self))

    @image_format.setter
    def image_format(self, names):
        if isinstance(names, str):
            names = [names]
        bits = 0
        for name in names:
            if name.lower() not in _FORMAT_BITS:
                raise ValueError("unknown image format %r" % (name,))
            bits |= _FORMAT_BITS[name.lower()]
        _c.set_image_format(bits, self._name)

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
    def ae_target_range(self):
        return _ae_target_range(self)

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
        """Flip of decoded images: bit 0 mirrors rows, bit 1 keeps them bottom-up."""
        return _check(_c.get_flip(self._name), "flip")

    @flip.setter
    def flip(self, mode):
        if not 0 <= mode <= 3:
            raise ValueError("flip mode %r outside 0..3" % (mode,))
        _c.set_flip(int(mode), self._name)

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
