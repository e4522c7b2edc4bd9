// lumenvista._lumenvista: the library's C functions for Python, one to one,
// with numpy arrays as frame buffers. The package (lumenvista/__init__.py)
// builds the camera, frame and image classes on these. Every call that
// waits or works on pixels lets other Python threads run meanwhile.
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;

namespace {

using Block = py::array_t<uint8_t, py::array::c_style>;

// The first byte of a writable block of at least `minimum` bytes.
uint8_t* Bytes(Block& block, size_t minimum) {
  // Asking for a writable view makes pybind11 raise for a read-only array, so even blocks passed
  // as sources must be writable. The pointer returned below outlives `info`: it belongs to the
  // array, which the caller's Block keeps alive for as long as the C call runs.
  py::buffer_info info = block.request(true);
  // The elements are uint8_t, so `info.size` is already a byte count. A minimum of 0 leaves only
  // the shape and writability checks and lets the C function judge the length.
  if (info.ndim != 1 || static_cast<size_t>(info.size) < minimum) {
    throw py::value_error("frame buffer too small: " + std::to_string(info.size) + " bytes, need " +
                          std::to_string(minimum));
  }
  return static_cast<uint8_t*>(info.ptr);
}

// The C functions take the length as int32_t. A larger array is reported as INT32_MAX:
// 3,221,225,472 bytes become 2,147,483,647, which understates the room and never overstates it,
// where a plain cast would give a negative length.
int32_t Size(const Block& block) {
  const py::ssize_t n = block.size();
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// (sequence, dropped, timestamp ns, fourcc)
using Info = std::tuple<uint32_t, uint32_t, int64_t, uint32_t>;

// The order of this tuple is what Python unpacks by position, so a change here has to be matched
// by the callers. The `reserved` field is left out.
Info InfoOf(const LvFrameInfo& i) {
  return {i.sequence, i.dropped, i.timestampNs, i.fourcc};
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

// The name has to match the extension's file name and its import. pybind11 converts arguments
// before a lambda runs and the return value after it has ended, both with the GIL held, so a
// lambda that releases the GIL must confine itself to plain C++ data until the guard is gone.
// Library failures come back as result numbers; exceptions come from argument conversion and from
// Bytes.
PYBIND11_MODULE(_lumenvista, m) {
  m.doc() = "The lumenvista-hd C functions, one to one (see lumenvista for the classes).";

  // ---- library and registry
  m.def("init", [](const std::string& path) { return HdInitDevice(path.c_str()); });
  m.def("exit", [] {
    // Another Python thread may be inside wait_frame at this moment. HdExitDevice wakes it without
    // waiting for it, and that call then returns -1 because its camera is gone.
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
    // Without the GIL held here, a thread blocked in wait_frame can hand its result, LV_E_STOPPED
    // (-6), back to Python as soon as the suspend has woken it.
    py::gil_scoped_release unlocked;
    return HdSuspendDevice(n.c_str());
  });

  // ---- frames
  m.def("grab_frame", [](Block block, const std::string& n) {
    // This runs before the GIL is released because it uses the Python buffer interface and may
    // raise. The minimum is 0 since the real length is passed on and a block that is too small is
    // answered by the library's result.
    uint8_t* bytes = Bytes(block, 0);
    // LvGrabFrame leaves the structure alone on any result other than 0, so a failed grab gives
    // (r, (0, 0, 0, 0)) rather than stale numbers.
    LvFrameInfo info{};
    int32_t r = 0;
    {
      py::gil_scoped_release unlocked;
      r = LvGrabFrame(bytes, Size(block), &info, n.c_str());
    }
    return std::make_tuple(r, InfoOf(info));
  });
  m.def("wait_frame", [](Block block, int32_t timeoutMs, const std::string& n) {
    uint8_t* bytes = Bytes(block, 0);
    LvFrameInfo info{};
    int32_t r = 0;
    {
      // With a negative timeout this call can block indefinitely, so holding the GIL would stop
      // the very thread that is meant to suspend or close the camera. Python runs its signal
      // handlers only after the call returns, so an interactive program is better served by short
      // timeouts in a loop.
      py::gil_scoped_release unlocked;
      r = LvWaitFrame(bytes, Size(block), timeoutMs, &info, n.c_str());
    }
    return std::make_tuple(r, InfoOf(info));
  });
  m.def("decode", [](Block source, Block destination, const std::string& n) {
    uint8_t* from = Bytes(source, 48);
    // The camera's own buffer size is the minimum here, queried for each call because it comes
    // from the library. A negative size would turn into a huge size_t, so the check would raise
    // instead of letting the decoder run.
    uint8_t* to = Bytes(destination, static_cast<size_t>(HdRecvMemSize(n.c_str())));
    // Declared after both pointers are taken, because Bytes may raise and needs the GIL. As a
    // local it is destroyed before the Block parameters, so the GIL is held again when they drop
    // their array references.
    py::gil_scoped_release unlocked;
    return HdDecodeRaw2Image(from, to, n.c_str());
  });
  m.def("resize", [](Block source, Block destination, int32_t width, int32_t height) {
    uint8_t* from = Bytes(source, 48);
    // Room for 512 bytes plus three per pixel: 640 x 480 needs 512 + 921,600 = 922,112. The
    // factors are widened first because 40,000 x 40,000 x 3 = 4,800,000,000 does not fit int32_t.
    // A negative width or height counts as 0, which leaves the minimum at 512 and the verdict on
    // the size to HdResizeImage.
    uint8_t* to = Bytes(destination, 512 + static_cast<size_t>(width > 0 ? width : 0) *
                                               static_cast<size_t>(height > 0 ? height : 0) * 3);
    py::gil_scoped_release unlocked;
    return HdResizeImage(from, to, width, height);
  });
  m.def("save_file", [](Block block, const std::string& base, int32_t bits, const std::string& n) {
    uint8_t* bytes = Bytes(block, 48);
    py::gil_scoped_release unlocked;
    return HdSaveFile(bytes, base.c_str(), bits, n.c_str());
  });
  m.def("calc_flatfield", [](Block block, const std::string& n) {
    uint8_t* bytes = Bytes(block, 48);
    py::gil_scoped_release unlocked;
    // The second argument is fixed at 0 and is not offered to Python.
    return HdCalcFlatfield(bytes, 0, n.c_str());
  });

  // ---- formats and what is in use
  m.def("formats", [](const std::string& n) {
    std::vector<std::tuple<uint32_t, int32_t, int32_t, std::vector<int64_t>>> list;
    // An unregistered camera gives -1, so the loop does not run and Python gets (-1, []). A camera
    // that lists nothing gives (0, []), which is why the count is returned beside the list.
    const int32_t count = LvGetFormatCount(n.c_str());
    for (int32_t i = 0; i < count; ++i) {
      LvStreamFormat f{};
      // An entry that cannot be read is skipped, so the list can be shorter than the count and its
      // positions need not equal the library's indexes.
      if (LvGetFormat(i, &f, n.c_str()) != 0) continue;
      // Only the first `intervalCount` entries are in use. With a count of 2, {333333, 666666, 0,
      // ...} becomes [333333, 666666], about 30 and 15 frames a second in 100 ns units.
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
    // Zeros for both values also mean that no choice was made, so only `r` tells that case from a
    // failed call.
    return std::make_tuple(r, fourcc, interval);
  });
  m.def("platform_info", [](const std::string& n) {
    // Zeroing makes every text field an empty string, so the copies below stay well defined when
    // the call fails and fills nothing.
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
  // The library looks at the low byte of the switch. Taking a bool settles it to 1 or 0: an
  // integer 256, whose low byte is zero, arrives as true and is passed as 1.
  m.def("set_auto_save",
        [](bool on, const std::string& n) { return LvSetAutoSave(on, n.c_str()); });
  // Returned as a number because -1 stands for an unregistered camera. That value is truthy in
  // Python, so callers should compare with 1.
  m.def("get_auto_save", [](const std::string& n) { return LvGetAutoSave(n.c_str()); });
  m.def("set_fixed_waits",
        [](bool on, const std::string& n) { return LvSetFixedWaits(on, n.c_str()); });
  m.def("get_fixed_waits", [](const std::string& n) { return LvGetFixedWaits(n.c_str()); });
  m.def("set_workers",
        [](int32_t count, const std::string& n) { return LvSetWorkers(count, n.c_str()); });
  m.def("get_workers", [](const std::string& n) { return LvGetWorkers(n.c_str()); });

  // ---- resolution
  m.def("set_resolution", [](int32_t index, const std::string& n) {
    py::gil_scoped_release unlocked;
    return HdSetResolution(index, n.c_str());
  });
  m.def("get_resolution", [](const std::string& n) { return HdGetResolution(n.c_str()); });
  m.def("resolutions", [](const std::string& n) {
    std::vector<std::tuple<int32_t, int32_t>> sizes;
    // A count of zero or below gives an empty list. Unlike `formats`, no result code goes with it.
    const int32_t count = HdGetResolutionCount(n.c_str());
    for (int32_t i = 0; i < count; ++i) {
      sizes.emplace_back(HdGetResWidth(i, n.c_str()), HdGetResHeight(i, n.c_str()));
    }
    return sizes;
  });

  // ---- controls: each setter returns its result (0 for the void ones),
  // each range query (result, minimum, maximum, step)
  m.def("set_exposure", [](float ms, const std::string& n) {
    // Once the GIL is released, it no longer keeps Python threads from entering the setters
    // together. The library expects them from one application thread at a time, and not while
    // another grabs from that camera, so the Python caller has to keep to that.
    py::gil_scoped_release unlocked;
    return HdSetExposure(ms, n.c_str());
  });
  m.def("get_exposure", [](const std::string& n) { return HdGetExposure(n.c_str()); });
  m.def("exposure_range", [](const std::string& n) {
    int32_t r = 0;
    // The query needs its own statement. Inside the tuple_cat call the order of evaluating
    // arguments is unspecified, so `r` could be copied while still 0, before Range had stored the
    // real result.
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
    // Nothing is returned, so Python receives None, as it does from the other setters whose
    // lambdas have no return statement.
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
    // Range does not fit here, because this function takes the channel between the step and the
    // name. The tuple is laid out the same way, so callers can treat all range queries alike.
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
  m.def("set_monochrome", [](bool on, const std::string& n) {
    py::gil_scoped_release unlocked;
    HdSetMonochrome(on, n.c_str());
  });
  m.def("get_monochrome", [](const std::string& n) {
    // The C side reports switches as a byte, and any non-zero value becomes True. Starting from 0,
    // a call that fails without writing yields (r, False), so `r` has to be checked before the
    // flag is believed.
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
    // Two C calls are merged into one tuple: the rectangle and whether it is switched on. The
    // result handed back is that of the rectangle query alone; `on` starts at 0 and reads as False
    // unless the state query sets it.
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
    // The low and high limits and the automatic switch are read for one channel in a single call,
    // and come back in the order set_stretch takes them.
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
    // The two leading arguments are fixed at 0 and cannot be set from Python.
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
    // The set number is passed on unchecked, as in save_configuration; a number the library
    // refuses shows in the returned result, not as an exception.
    return HdLoadConfiguration(set, n.c_str());
  });
}
