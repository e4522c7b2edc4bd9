// lumenvista._lumenvista: the library's C functions for Python, one to one,
// with numpy arrays as frame buffers. The package (lumenvista/__init__.py)
// builds the camera, frame and image classes on these. Every call that
// waits or works on pixels lets other Python threads run meanwhile, and a
// wait for a frame gives way to Ctrl-C.
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

using Block = py::array_t<uint8_t, py::array::c_style>;

// The first byte of a writable one-dimensional block and its length.
std::pair<uint8_t*, size_t> Open(Block& block, const char* what) {
  py::buffer_info info = block.request(true);
  if (info.ndim != 1) {
    throw py::value_error(std::string(what) + ": a frame buffer is a one-dimensional array, not " +
                          std::to_string(info.ndim) + "-dimensional");
  }
  return {static_cast<uint8_t*>(info.ptr), static_cast<size_t>(info.size)};
}

// The fixed fields at the start of a frame buffer, which tell how far the
// library will follow it.
HdFrameHeader HeaderOf(const std::pair<uint8_t*, size_t>& block, const char* what) {
  if (block.second < sizeof(HdFrameHeader)) {
    throw py::value_error(std::string(what) + ": a frame buffer of " +
                          std::to_string(block.second) + " bytes has no room for its " +
                          std::to_string(sizeof(HdFrameHeader)) + "-byte header");
  }
  HdFrameHeader header;
  std::memcpy(&header, block.first, sizeof header);
  return header;
}

// The part of a frame buffer an operation reads or writes: the header,
// `rows` packed rows of `rowBytes` from headerLength on, then `trailing`
// bytes (the statistics of a decoded image). No function of the library is
// told a block's size, so the binding, which knows it, holds every block to
// its extent before the library follows the header.
struct Extent {
  size_t headerLength = 0;
  size_t rows = 0;
  size_t rowBytes = 0;
  size_t trailing = 0;

  size_t Bytes() const {
    // At most 65535 rows of 65535 * 255 * 31 bytes: no overflow in 64 bits.
    return std::max(sizeof(HdFrameHeader), headerLength + rows * rowBytes + trailing);
  }
};

// The header and packed rows of width * channels samples of bits / 8 bytes:
// how the decode, the save, the flat field and the resize walk a block, each
// from headerLength (the save re-derives lineBytes from the same fields
// before its writers step through the rows).
Extent PackedRows(size_t headerLength, size_t width, size_t height, size_t channels, size_t bits) {
  return {headerLength, height, width * channels * (bits / 8), 0};
}

Extent PackedRows(const HdFrameHeader& h) {
  return PackedRows(h.headerLength, h.width, h.height, h.channels, h.bitsPerSample);
}

void Require(const std::pair<uint8_t*, size_t>& block, const Extent& extent, const char* what) {
  if (block.second >= extent.Bytes()) return;
  std::string detail = std::to_string(extent.headerLength) + "-byte header, " +
                       std::to_string(extent.rows) + " rows of " + std::to_string(extent.rowBytes) +
                       " bytes";
  if (extent.trailing != 0) {
    detail += ", " + std::to_string(extent.trailing) + " bytes of statistics";
  }
  throw py::value_error(std::string(what) + " has " + std::to_string(block.second) +
                        " bytes, smaller than the " + std::to_string(extent.Bytes()) +
                        " its header describes (" + detail + ")");
}

// A block's length as the library's 32-bit size arguments take it.
int32_t SizeArgument(size_t bytes) {
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

// The longest a wait stays in the library before signals are looked at.
constexpr int64_t kWaitSliceMs = 100;
// Longer waits are cut to this (some 35 years), which keeps the deadline
// inside the clock's range.
constexpr int64_t kLongestWaitMs = int64_t{1} << 40;

// (sequence, dropped, timestamp ns, fourcc, settings known, exposure in
// tenths of a millisecond, analog gain, sensor width, sensor height,
// resolution index)
using Info = std::tuple<uint32_t, uint32_t, int64_t, uint32_t, bool, int32_t, int32_t, int32_t,
                        int32_t, int32_t>;

Info InfoOf(const LvFrameInfo& i) {
  return {i.sequence, i.dropped,    i.timestampNs, i.fourcc,       i.settingsKnown != 0,
          i.exposure, i.analogGain, i.sensorWidth, i.sensorHeight, i.resolution};
}

LvFrameInfo WholeInfo() {
  LvFrameInfo info{};
  info.size = LV_FRAME_INFO_SIZE;
  return info;
}

// The Python function the library calls with each frame, and the camera it
// was installed for. Touched only with the interpreter held.
struct FrameCallback {
  py::object function;
  std::string name;
};
FrameCallback* installed = nullptr;

// On the library's callback thread: the interpreter is taken only around
// the call. The function is held by a reference of the call's own, so that
// removing it from inside the call frees nothing the call still uses.
void HD_CALL CallPython(const void* bytes, int32_t length, int32_t width, int32_t height,
                        const LvFrameInfo* info, void* user) {
  py::gil_scoped_acquire held;
  const py::object function = static_cast<FrameCallback*>(user)->function;
  try {
    function(py::bytes(static_cast<const char*>(bytes), static_cast<size_t>(std::max(length, 0))),
             width, height, InfoOf(*info));
  } catch (py::error_already_set& error) {
    // Nobody is there to catch it: Python's hook for such errors reports
    // it (sys.unraisablehook), and the calls go on.
    error.discard_as_unraisable(function);
  }
}

// Removes the installed function: the library waits for a call under way
// (unless this is that call), which needs the interpreter, so it is let go
// meanwhile.
int32_t RemoveFrameCallback() {
  if (installed == nullptr) return 0;
  int32_t r = 0;
  {
    py::gil_scoped_release unlocked;
    r = LvSetFrameCallback(nullptr, nullptr, installed->name.c_str());
  }
  delete installed;
  installed = nullptr;
  return r;
}

// Adapts the C range queries, which fill three pointers, to a tuple. The status goes out through
// `result` so that callers can put it in front of the triple. T is given explicitly at each call:
// float for the exposure, int32_t for the others.
template <class T>
std::tuple<T, T, T> Range(int32_t (*get)(T*, T*, T*, const char*), const std::string& name,
                          int32_t* result) {
  // The zeros are what Python sees when the query fails without writing anything, so the triple
  // means something only beside a result of 0.
  T minimum{}, maximum{}, step{};
  *result = get(&minimum, &maximum, &step, name.c_str());
  return {minimum, maximum, step};
}

}  // namespace

PYBIND11_MODULE(_lumenvista, m) {
  m.doc() = "The lumenvista-hd C functions, one to one (see lumenvista for the classes).";

  // ---- library and registry
  m.def("init", [](const std::string& path) {
    // Applying the saved settings to the camera takes a while.
    py::gil_scoped_release unlocked;
    return HdInitDevice(path.c_str());
  });
  m.def("exit", [] {
    // The exit does not wait for a call under way: the removal does.
    (void)RemoveFrameCallback();
    py::gil_scoped_release unlocked;
    HdExitDevice();
  });
  m.def("device_count", [] { return HdDeviceCount(); });
  m.def("device_name", [](int32_t i) { return std::string(HdDeviceName(i)); });
  m.def("version_info", [](int32_t selector) { return std::string(HdVersionInf(selector)); });
  m.def("library_version", [] { return std::string(LvVersion()); });
  m.def("recv_mem_size", [](const std::string& n) { return HdRecvMemSize(n.c_str()); });
  m.def("data_head_len", [](const std::string& n) { return HdDataHeadLen(n.c_str()); });
  m.def("device_state", [](const std::string& n) { return HdDeviceState(n.c_str()); });
  m.def("device_ids", [](const std::string& n) {
    return std::make_tuple(HdDeviceVendor(n.c_str()), HdDeviceProduct(n.c_str()),
                           HdDeviceBcd(n.c_str()));
  });
  m.def("resume", [](const std::string& n) {
    py::gil_scoped_release unlocked;
    return HdResumeDevice(n.c_str());
  });
  m.def("suspend", [](const std::string& n) {
    py::gil_scoped_release unlocked;
    return HdSuspendDevice(n.c_str());
  });

  // ---- frames
  // Frame buffers are used in place: an array that is not contiguous bytes
  // is refused rather than copied, or what the library wrote would be lost
  // with the copy.
  m.def(
      "grab_frame",
      [](Block block, const std::string& n) {
        const auto buffer = Open(block, "grab");
        LvFrameInfo info = WholeInfo();
        int32_t r = 0;
        {
          py::gil_scoped_release unlocked;
          r = LvGrabFrame(buffer.first, SizeArgument(buffer.second), &info, n.c_str());
        }
        return std::make_tuple(r, InfoOf(info));
      },
      py::arg("block").noconvert(), py::arg("name"));
  // Waits in slices with the interpreter released, so that a signal (Ctrl-C)
  // is acted on within a slice; a negative time waits without a limit.
  m.def(
      "wait_frame",
      [](Block block, int64_t timeoutMs, const std::string& n) {
        const auto buffer = Open(block, "grab");
        using Clock = std::chrono::steady_clock;
        const bool forever = timeoutMs < 0;
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(std::min(timeoutMs, kLongestWaitMs));
        LvFrameInfo info = WholeInfo();
        for (;;) {
          int64_t slice = kWaitSliceMs;
          if (!forever) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            slice = std::clamp<int64_t>(left.count(), 0, kWaitSliceMs);
          }
          int32_t r = 0;
          {
            py::gil_scoped_release unlocked;
            r = LvWaitFrame(buffer.first, SizeArgument(buffer.second), static_cast<int32_t>(slice),
                            &info, n.c_str());
          }
          if (r != HD_E_NO_FRAME || (!forever && Clock::now() >= deadline)) {
            return std::make_tuple(r, InfoOf(info));
          }
          if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
      },
      py::arg("block").noconvert(), py::arg("timeout_ms"), py::arg("name"));
  m.def(
      "decode",
      [](Block source, Block destination, const std::string& n) {
        const auto from = Open(source, "decode");
        const auto to = Open(destination, "decode");
        const HdFrameHeader h = HeaderOf(from, "decode: the source");
        // The decode reads three 8-bit samples a pixel (it refuses any other
        // frame) and writes the image's pixels and statistics behind them.
        Require(from, PackedRows(h.headerLength, h.width, h.height, 3, 8), "decode: the source");
        Extent image =
            PackedRows(h.headerLength, h.width, h.height,
                       static_cast<size_t>(std::max(0, HdGetImageChannles(n.c_str()))), 8);
        image.trailing = sizeof(HdFrameStatistics);
        Require(to, image, "decode: the destination");
        py::gil_scoped_release unlocked;
        return HdDecodeRaw2Image(from.first, to.first, n.c_str());
      },
      py::arg("source").noconvert(), py::arg("destination").noconvert(), py::arg("name"));
  m.def(
      "resize",
      [](Block source, Block destination, int32_t width, int32_t height) {
        const auto from = Open(source, "resize");
        const auto to = Open(destination, "resize");
        const HdFrameHeader h = HeaderOf(from, "resize: the source");
        Require(from, PackedRows(h), "resize: the source");
        // The resized image keeps the source's header length, channels and
        // sample width; the library refuses a side beyond 16 bits.
        const auto side = [](int32_t v) { return static_cast<size_t>(std::clamp(v, 0, 0xFFFF)); };
        Require(to,
                PackedRows(h.headerLength, side(width), side(height), h.channels, h.bitsPerSample),
                "resize: the destination");
        py::gil_scoped_release unlocked;
        return HdResizeImage(from.first, to.first, width, height);
      },
      py::arg("source").noconvert(), py::arg("destination").noconvert(), py::arg("width"),
      py::arg("height"));
  m.def(
      "save_file",
      [](Block block, const std::string& base, int32_t bits, const std::string& n) {
        const auto frame = Open(block, "save");
        Require(frame, PackedRows(HeaderOf(frame, "save: the image")), "save: the image");
        py::gil_scoped_release unlocked;
        return HdSaveFile(frame.first, base.c_str(), bits, n.c_str());
      },
      py::arg("block").noconvert(), py::arg("base"), py::arg("bits"), py::arg("name"));
  m.def(
      "calc_flatfield",
      [](Block block, const std::string& n) {
        const auto frame = Open(block, "flat field");
        Require(frame, PackedRows(HeaderOf(frame, "flat field: the frame")),
                "flat field: the frame");
        py::gil_scoped_release unlocked;
        return HdCalcFlatfield(frame.first, 0, n.c_str());
      },
      py::arg("block").noconvert(), py::arg("name"));

  // ---- formats and what is in use
  m.def("formats", [](const std::string& n) {
    std::vector<std::tuple<uint32_t, int32_t, int32_t, std::vector<int64_t>>> list;
    const int32_t count = LvGetFormatCount(n.c_str());
    for (int32_t i = 0; i < count; ++i) {
      LvStreamFormat f{};
      if (LvGetFormat(i, &f, n.c_str()) != 0) continue;
      list.emplace_back(f.fourcc, f.width, f.height,
                        std::vector<int64_t>(f.intervals, f.intervals + f.intervalCount));
    }
    return std::make_tuple(count, list);
  });
  m.def("set_stream_format", [](uint32_t fourcc, int64_t interval, const std::string& n) {
    return LvSetStreamFormat(fourcc, interval, n.c_str());
  });
  m.def("get_stream_format", [](const std::string& n) {
    uint32_t fourcc = 0;
    int64_t interval = 0;
    const int32_t r = LvGetStreamFormat(&fourcc, &interval, n.c_str());
    return std::make_tuple(r, fourcc, interval);
  });
  m.def("stream_in_use", [](const std::string& n) {
    uint32_t fourcc = 0;
    int64_t interval = 0;
    const int32_t r = LvGetStreamInUse(&fourcc, &interval, n.c_str());
    return std::make_tuple(r, fourcc, interval);
  });
  m.def("platform_info", [](const std::string& n) {
    LvPlatformInfo p{};
    const int32_t r = LvGetPlatformInfo(&p, n.c_str());
    py::dict d;
    d["kind"] = std::string(p.kind);
    d["channel"] = std::string(p.channel);
    d["video_node"] = std::string(p.videoNode);
    d["control_node"] = std::string(p.controlNode);
    d["usb_path"] = std::string(p.usbPath);
    d["detail"] = std::string(p.detail);
    return std::make_tuple(r, d);
  });
  // ---- a choice among cameras
  m.def("attached_count", [] {
    int32_t count = 0;
    const int32_t r = LvGetDeviceCount(&count);
    return std::make_tuple(r, count);
  });
  m.def("attached_info", [](int32_t index) {
    LvDeviceInfo info{};
    const int32_t r = LvGetDeviceInfo(index, &info);
    return std::make_tuple(r, std::string(info.videoNode), std::string(info.controlNode),
                           std::string(info.usbPath), std::string(info.serial), info.chosen != 0);
  });
  m.def("select_device", [](const std::string& path) { return LvSelectDevice(path.c_str()); });
  m.def("set_auto_save",
        [](bool on, const std::string& n) { return LvSetAutoSave(on, n.c_str()); });
  m.def("get_auto_save", [](const std::string& n) { return LvGetAutoSave(n.c_str()); });
  m.def("set_fixed_waits",
        [](bool on, const std::string& n) { return LvSetFixedWaits(on, n.c_str()); });
  m.def("get_fixed_waits", [](const std::string& n) { return LvGetFixedWaits(n.c_str()); });
  m.def("set_workers",
        [](int32_t count, const std::string& n) { return LvSetWorkers(count, n.c_str()); });
  m.def("get_workers", [](const std::string& n) { return LvGetWorkers(n.c_str()); });
  m.def("set_queue_length",
        [](int32_t frames, const std::string& n) { return LvSetQueueLength(frames, n.c_str()); });
  m.def("get_queue_length", [](const std::string& n) {
    int32_t frames = 0;
    const int32_t r = LvGetQueueLength(&frames, n.c_str());
    return std::make_tuple(r, frames);
  });
  // fn(bytes, width, height, info) for each frame, or None to remove it.
  m.def("set_frame_callback", [](py::object function, const std::string& n) {
    const int32_t removed = RemoveFrameCallback();
    if (function.is_none()) return removed;
    auto* callback = new FrameCallback{std::move(function), n};
    int32_t r = 0;
    {
      py::gil_scoped_release unlocked;
      r = LvSetFrameCallback(&CallPython, callback, n.c_str());
    }
    if (r != 0) {
      delete callback;
      return r;
    }
    installed = callback;
    return 0;
  });

  // ---- resolution
  m.def("set_resolution", [](int32_t index, const std::string& n) {
    py::gil_scoped_release unlocked;
    return HdSetResolution(index, n.c_str());
  });
  m.def("get_resolution", [](const std::string& n) { return HdGetResolution(n.c_str()); });
  m.def("resolutions", [](const std::string& n) {
    std::vector<std::tuple<int32_t, int32_t>> sizes;
    const int32_t count = HdGetResolutionCount(n.c_str());
    for (int32_t i = 0; i < count; ++i) {
      sizes.emplace_back(HdGetResWidth(i, n.c_str()), HdGetResHeight(i, n.c_str()));
    }
    return sizes;
  });

  // ---- controls: each setter returns its result (0 for the void ones),
  // each range query (result, minimum, maximum, step)
  m.def("set_exposure", [](float ms, const std::string& n) {
    py::gil_scoped_release unlocked;
    return HdSetExposure(ms, n.c_str());
  });
  m.def("get_exposure", [](const std::string& n) { return HdGetExposure(n.c_str()); });
  m.def("exposure_range", [](const std::string& n) {
    int32_t r = 0;
    auto range = Range<float>(&HdGetExposureRange, n, &r);
    return std::tuple_cat(std::make_tuple(r), range);
  });
  m.def("set_gain", [](int32_t gain, const std::string& n) {
    py::gil_scoped_release unlocked;
    return HdSetAnaloggain(gain, n.c_str());
  });
  m.def("get_gain", [](const std::string& n) { return HdGetAnaloggain(n.c_str()); });
  m.def("gain_range", [](const std::string& n) {
    int32_t r = 0;
    auto range = Range<int32_t>(&HdGetAnaloggainRange, n, &r);
    return std::tuple_cat(std::make_tuple(r), range);
  });
  m.def("set_contrast", [](int32_t v, const std::string& n) {
    py::gil_scoped_release unlocked;
    HdSetContrast(v, n.c_str());
  });
  m.def("get_contrast", [](const std::string& n) { return HdGetContrast(n.c_str()); });
  m.def("contrast_range", [](const std::string& n) {
    int32_t r = 0;
    auto range = Range<int32_t>(&HdGetContrastRange, n, &r);
    return std::tuple_cat(std::make_tuple(r), range);
  });
  m.def("set_saturation", [](int32_t v, const std::string& n) {
    py::gil_scoped_release unlocked;
    HdSetSaturation(v, n.c_str());
  });
  m.def("get_saturation", [](const std::string& n) { return HdGetSaturation(n.c_str()); });
  m.def("saturation_range", [](const std::string& n) {
    int32_t r = 0;
    auto range = Range<int32_t>(&HdGetSaturationRange, n, &r);
    return std::tuple_cat(std::make_tuple(r), range);
  });
  m.def("set_gamma", [](int32_t v, const std::string& n) {
    py::gil_scoped_release unlocked;
    HdSetGamma(v, n.c_str());
  });
  m.def("get_gamma", [](const std::string& n) { return HdGetGamma(n.c_str()); });
  m.def("gamma_range", [](const std::string& n) {
    int32_t r = 0;
    auto range = Range<int32_t>(&HdGetGammaRange, n, &r);
    return std::tuple_cat(std::make_tuple(r), range);
  });
  m.def("set_gamma_ex", [](int32_t v, int32_t channel, const std::string& n) {
    HdSetGammaEx(v, channel, n.c_str());
  });
  m.def("get_gamma_ex",
        [](int32_t channel, const std::string& n) { return HdGetGammaEx(channel, n.c_str()); });
  m.def("gamma_ex_range", [](int32_t channel, const std::string& n) {
    int32_t minimum = 0, maximum = 0, step = 0;
    const int32_t r = HdGetGammaRangeEx(&minimum, &maximum, &step, channel, n.c_str());
    return std::make_tuple(r, minimum, maximum, step);
  });
  m.def("set_channel_gain", [](int32_t a, int32_t b, int32_t c, const std::string& n) {
    py::gil_scoped_release unlocked;
    HdSetChannelGain(a, b, c, n.c_str());
  });
  m.def("get_channel_gain", [](const std::string& n) {
    int32_t a = 0, b = 0, c = 0;
    const int32_t r = HdGetChannelGain(&a, &b, &c, n.c_str());
    return std::make_tuple(r, a, b, c);
  });
  m.def("channel_gain_range", [](const std::string& n) {
    int32_t r = 0;
    auto range = Range<int32_t>(&HdGetChannelGainRange, n, &r);
    return std::tuple_cat(std::make_tuple(r), range);
  });
  m.def("set_ae_target", [](int32_t v, const std::string& n) {
    py::gil_scoped_release unlocked;
    HdSetAETarget(v, n.c_str());
  });
  m.def("get_ae_target", [](const std::string& n) { return HdGetAETarget(n.c_str()); });
  m.def("ae_target_range", [](const std::string& n) {
    int32_t r = 0;
    auto range = Range<int32_t>(&HdGetAETargetRange, n, &r);
    return std::tuple_cat(std::make_tuple(r), range);
  });
  m.def("set_image_format",
        [](int32_t bits, const std::string& n) { HdSetImageFormat(bits, n.c_str()); });
  m.def("get_image_format", [](const std::string& n) {
    int32_t bits = 0;
    const int32_t r = HdGetImageFormat(&bits, n.c_str());
    return std::make_tuple(r, bits);
  });
  m.def("set_monochrome", [](bool on, const std::string& n) {
    py::gil_scoped_release unlocked;
    HdSetMonochrome(on, n.c_str());
  });
  m.def("get_monochrome", [](const std::string& n) {
    uint8_t on = 0;
    const int32_t r = HdGetMonochrome(&on, n.c_str());
    return std::make_tuple(r, on != 0);
  });
  m.def("set_auto_exposure", [](bool on, const std::string& n) {
    py::gil_scoped_release unlocked;
    HdSetAutoExposure(on, n.c_str());
  });
  m.def("get_auto_exposure", [](const std::string& n) {
    uint8_t on = 0;
    const int32_t r = HdGetAutoExposure(&on, n.c_str());
    return std::make_tuple(r, on != 0);
  });
  m.def("set_flip", [](int32_t mode, const std::string& n) { HdSetFlip(mode, n.c_str()); });
  m.def("get_flip", [](const std::string& n) { return HdGetFlip(n.c_str()); });
  m.def("set_roi", [](int32_t x, int32_t y, int32_t w, int32_t h, const std::string& n) {
    return HdSetRoi(x, y, w, h, n.c_str());
  });
  m.def("get_roi", [](const std::string& n) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    uint8_t on = 0;
    const int32_t r = HdGetRoi(&x, &y, &w, &h, n.c_str());
    (void)HdGetRoiState(&on, n.c_str());
    return std::make_tuple(r, x, y, w, h, on != 0);
  });
  m.def("set_roi_state",
        [](bool on, const std::string& n) { return HdSetRoiState(on, n.c_str()); });
  m.def("set_stretch",
        [](int32_t low, int32_t high, bool automatic, int32_t channel, const std::string& n) {
          return HdSetStretchEx(low, high, automatic, channel, n.c_str());
        });
  m.def("get_stretch", [](int32_t channel, const std::string& n) {
    int32_t low = 0, high = 0;
    uint8_t automatic = 0;
    const int32_t r = HdGetStretchEx(&low, &high, &automatic, channel, n.c_str());
    return std::make_tuple(r, low, high, automatic != 0);
  });
  m.def("set_flatfield_state",
        [](bool on, const std::string& n) { HdSetFlatfieldState(on, n.c_str()); });
  m.def("get_flatfield_state", [](const std::string& n) {
    uint8_t on = 0;
    const int32_t r = HdGetFlatfieldState(&on, n.c_str());
    return std::make_tuple(r, on != 0);
  });
  m.def("calc_white_balance", [](const std::string& n) {
    py::gil_scoped_release unlocked;
    return HdCalcWhiteBalance(0, 0, n.c_str());
  });

  // ---- configuration sets
  m.def("set_default_configuration", [](const std::string& n) {
    py::gil_scoped_release unlocked;
    return HdSetDefaultConfiguration(n.c_str());
  });
  m.def("get_current_configuration",
        [](const std::string& n) { return HdGetCurrentConfiguration(n.c_str()); });
  m.def("save_configuration",
        [](int32_t set, const std::string& n) { return HdSaveConfiguration(set, n.c_str()); });
  m.def("load_configuration", [](int32_t set, const std::string& n) {
    py::gil_scoped_release unlocked;
    return HdLoadConfiguration(set, n.c_str());
  });
}
