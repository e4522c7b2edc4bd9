// The Linux platform against what a device answers through its drivers: the
// capture node's capabilities, formats, sizes and frame intervals, its
// format and rate, buffer requests and dequeued buffers; the capture
// filter's pin built on those modes; the extension unit's control lengths
// and values (uvcvideo's control query); the HID node's information,
// report descriptor and feature reports. The nodes are /dev/null and every
// request goes to a device played from the input: per request one byte
// (below 0x20: the request fails), then the bytes the driver writes back.
// The operations' own choices (selectors, lengths) come from the same
// input. Besides any memory fault:
//   - the modes of one format and size list their intervals shortest first,
//     and a mode without an interval is 0/0;
//   - nothing streams or dequeues without mapped buffers;
//   - the pin's capabilities list each size with its intervals ascending;
//   - a control get or set longer than the control's length is refused, and
//     neither writes past the bytes asked for;
//   - a feature report fills no more than its buffer; report lengths stay
//     within what the kernel takes.
#include <linux/hidraw.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "linux_platform/capture_node.h"
#include "linux_platform/extension_unit.h"
#include "linux_platform/hid_descriptor.h"
#include "linux_platform/hidraw.h"
#include "linux_platform/ioctl.h"
#include "linux_platform/video_devices.h"
#include "platform/video.h"

namespace {

using namespace lv::platform;
using namespace lv::platform::linuxos;

lv::fuzz::FuzzInput* g_device = nullptr;

constexpr int kErrors[] = {-EINVAL, -EIO, -ENOTTY, -ENODEV, -EAGAIN, -EPIPE, -ENOENT, -EBUSY};

// The device's answer to one request.
int Answer(int fd, unsigned long request, void* argument) {
  (void)fd;
  lv::fuzz::FuzzInput& in = *g_device;
  if (in.Exhausted()) return -EIO;
  const uint8_t control = in.Byte();
  if (control < 0x20) return kErrors[control % 8];
  if ((_IOC_DIR(request) & _IOC_READ) == 0) return 0;  // the driver only reads
  if (request == UVCIOC_CTRL_QUERY) {
    auto* query = static_cast<uvc_xu_control_query*>(argument);
    if (query->query != UVC_SET_CUR) in.Take(query->data, query->size);
    return 0;
  }
  if (_IOC_TYPE(request) == 'H' && _IOC_NR(request) == 0x06) {  // HIDIOCSFEATURE(len)
    return static_cast<int>(_IOC_SIZE(request));                // only read, whatever its bits
  }
  if (_IOC_TYPE(request) == 'H' && _IOC_NR(request) == 0x07) {  // HIDIOCGFEATURE(len)
    return static_cast<int>(in.Take(argument, _IOC_SIZE(request)));
  }
  in.Take(argument, _IOC_SIZE(request));
  return 0;
}

bool SameSize(const V4l2Mode& a, const V4l2Mode& b) {
  return a.pixelFormat == b.pixelFormat && a.width == b.width && a.height == b.height;
}

// Whether interval a/b is shorter than c/d, as the node compares them.
bool Shorter(const V4l2Mode& a, const V4l2Mode& b) {
  return static_cast<uint64_t>(a.numerator) * b.denominator <
         static_cast<uint64_t>(b.numerator) * a.denominator;
}

void CheckModes(const std::vector<V4l2Mode>& modes) {
  for (size_t i = 0; i < modes.size(); ++i) {
    if (modes[i].denominator == 0) FUZZ_CHECK(modes[i].numerator == 0);
    if (i > 0 && SameSize(modes[i - 1], modes[i]) && modes[i].denominator != 0 &&
        modes[i - 1].denominator != 0) {
      FUZZ_CHECK(!Shorter(modes[i], modes[i - 1]));
    }
  }
}

void DriveNode(lv::fuzz::FuzzInput& in) {
  CaptureNode node("/dev/null");
  if (node.Open(/*quiet=*/true) != 0) return;
  bool capture = false;
  (void)node.IsVideoCapture(&capture);
  const std::vector<V4l2Mode> modes = node.Modes();
  CheckModes(modes);
  V4l2Mode mode;
  (void)node.GetFormat(&mode);
  if (mode.denominator == 0) FUZZ_CHECK(mode.numerator == 0);
  if (!modes.empty()) mode = modes[in.Byte() % modes.size()];
  (void)node.SetFormat(&mode);
  // /dev/null maps nothing: no buffer, so no stream and no frame.
  FUZZ_CHECK(node.StartStreaming(in.Byte() % 8) != 0);
  FUZZ_CHECK(!node.Streaming());
  V4l2Frame frame;
  FUZZ_CHECK(node.Dequeue(&frame) != 0);
  node.StopStreaming();
}

ComPtr<IAMStreamConfig> StreamConfig(IBaseFilter* filter) {
  ComPtr<IEnumPins> pins;
  if (Failed(filter->EnumPins(pins.Receive())) || !pins) return nullptr;
  ComPtr<IPin> pin;
  while (pins->Next(pin.Receive()) == S_OK) {
    ComPtr<IAMStreamConfig> config;
    if (pin && Succeeded(pin->QueryInterface(IAMStreamConfig::kIid, config.ReceiveVoid()))) {
      return config;
    }
  }
  return nullptr;
}

void DriveFilter(lv::fuzz::FuzzInput& in) {
  auto device = std::make_shared<VideoDevice>();
  device->node.devNode = "/dev/null";
  ComPtr<IBaseFilter> filter;
  if (Failed(MakeCaptureFilter(device, filter.Receive())) || !filter) return;
  ComPtr<IAMStreamConfig> config = StreamConfig(filter.Get());
  FUZZ_CHECK(config);
  int32_t count = -1;
  FUZZ_CHECK(Succeeded(config->GetNumberOfCapabilities(&count)) && count >= 0);
  std::vector<StreamCapability> capabilities;
  for (int32_t i = 0; i < count; ++i) {
    StreamCapability c;
    FUZZ_CHECK(Succeeded(config->GetStreamCaps(i, &c)) && c.type.format);
    for (size_t k = 1; k < c.frameIntervals.size(); ++k) {
      FUZZ_CHECK(c.frameIntervals[k - 1] <= c.frameIntervals[k]);
    }
    capabilities.push_back(std::move(c));
  }
  StreamCapability outside;
  FUZZ_CHECK(Failed(config->GetStreamCaps(count, &outside)));
  MediaType current;
  (void)config->GetFormat(&current);
  if (!capabilities.empty()) {
    const StreamCapability& c = capabilities[in.Byte() % capabilities.size()];
    MediaType wanted = c.type;
    if (!c.frameIntervals.empty()) {
      wanted.format->averageTimePerFrame = c.frameIntervals[in.Byte() % c.frameIntervals.size()];
    }
    (void)config->SetFormat(wanted);
    (void)config->GetFormat(&current);
  }
}

void DriveUnit(lv::fuzz::FuzzInput& in) {
  auto node = std::make_shared<CaptureNode>("/dev/null");
  if (node->Open(/*quiet=*/true) != 0) return;
  ExtensionUnitAccess unit("/dev/null", 3, UvcControlQuery(node));
  for (int i = 0; i < 4 && !in.Exhausted(); ++i) {
    const uint8_t selector = in.Byte();
    const uint32_t length = in.Byte();
    const bool set = in.Bit();
    // A length told is kept, so the set or get below works with this one.
    const uint16_t control = unit.Length(selector);
    constexpr uint8_t kGuard = 0xA5;
    std::vector<uint8_t> bytes(length + 16, kGuard);
    const int r =
        set ? unit.Set(selector, bytes.data(), length) : unit.Get(selector, bytes.data(), length);
    if (control != 0 && length > control) FUZZ_CHECK(r == -EMSGSIZE);
    for (size_t k = length; k < bytes.size(); ++k) FUZZ_CHECK(bytes[k] == kGuard);
  }
}

void DriveHid(lv::fuzz::FuzzInput& in) {
  // No sysfs tree: the node's release is not looked up in the system's.
  LinuxHid hid(SysfsRoots{"/nonexistent", "/nonexistent"});
  const HidHandle handle = hid.Open("/dev/null", kAccessRead | kAccessWrite, 0);
  if (handle == kInvalidHidHandle) return;
  HidAttributes attributes;
  (void)hid.GetAttributes(handle, &attributes);
  HidCaps caps;
  if (hid.GetCaps(handle, &caps)) {
    for (uint16_t length :
         {caps.inputReportLength, caps.outputReportLength, caps.featureReportLength}) {
      FUZZ_CHECK(length <= kMaxHidReport + 1);
    }
    std::vector<HidCapability> values;
    FUZZ_CHECK(hid.GetValueCaps(handle, HidReportType::kFeature, &values));
  }
  for (int i = 0; i < 3 && !in.Exhausted(); ++i) {
    const uint32_t length = 1 + in.Byte();
    constexpr uint8_t kGuard = 0x5A;
    std::vector<uint8_t> report(length + 16, kGuard);
    report[0] = in.Byte();
    (void)hid.GetFeature(handle, report.data(), length);
    for (size_t k = length; k < report.size(); ++k) FUZZ_CHECK(report[k] == kGuard);
    (void)hid.SetFeature(handle, report.data(), length);
  }
  hid.Close(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    SetIoctlHandler(&Answer);
    return true;
  }();
  (void)installed;
  if (size == 0) return 0;
  // The first byte picks what talks to the device; the rest is the device.
  lv::fuzz::FuzzInput in(data + 1, size - 1);
  g_device = &in;
  switch (data[0] % 4) {
    case 0:
      DriveNode(in);
      break;
    case 1:
      DriveFilter(in);
      break;
    case 2:
      DriveUnit(in);
      break;
    default:
      DriveHid(in);
      break;
  }
  g_device = nullptr;
  return 0;
}
