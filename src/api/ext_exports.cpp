// The extension's exported functions (hdcam_ext.h). They enter the registry
// as the Hd functions do, give -1 for an unregistered name, and reach the
// camera model's own operations beside the 88 of HdCamera; a camera of
// another model answers -4.
#include <lumenvista/hdcam_ext.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "api/entry.h"
#include "bridge/bridge_control.h"
#include "camera/lumenvista_camera.h"
#include "capture/capture.h"
#include "platform/formats.h"
#include "platform/platform.h"

using lv::HdCamera;
using lv::HdCameraRegistry;
using lv::LumenvistaCamera;
using lv::api::WithCamera;
using lv::api::WithRegistry;
using lv::platform::FormatById;
using lv::platform::FormatId;
using lv::platform::FourccOfSubtype;
using lv::platform::Guid;
using lv::platform::SubtypeOfFourcc;

namespace {

// Copies as much of `text` as fits, always terminated.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The format table spells the extension's codes out for the layers below
// the public headers; they must be the public ones.
static_assert(FormatById(FormatId::kYuy2).fourcc == LV_FOURCC_YUY2 &&
              FormatById(FormatId::kUyvy).fourcc == LV_FOURCC_UYVY &&
              FormatById(FormatId::kRgb24).fourcc == LV_FOURCC_BGR3 &&
              FormatById(FormatId::kMjpg).fourcc == LV_FOURCC_MJPG);

// The fields of the library's earlier versions end where `size` does.
constexpr size_t kEarlierInfoBytes = offsetof(LvFrameInfo, size) + sizeof(uint32_t);
static_assert(kEarlierInfoBytes == 24);
static_assert((LV_FRAME_INFO_SIZE & 0xFFFFu) == sizeof(LvFrameInfo));

void PutInfo(const lv::platform::FrameFacts& in, LvFrameInfo* out) {
  if (out == nullptr) return;
  uint32_t size = 0;
  std::memcpy(&size, reinterpret_cast<const unsigned char*>(out) + offsetof(LvFrameInfo, size),
              sizeof size);
  LvFrameInfo info{};
  info.sequence = in.sequence;
  info.dropped = in.dropped;
  info.timestampNs = in.timestampNs;
  info.fourcc = FourccOfSubtype(in.subtype);
  if (size != LV_FRAME_INFO_SIZE) {
    // An earlier caller's structure ends here.
    std::memcpy(out, &info, kEarlierInfoBytes);
    return;
  }
  info.size = size;
  info.resolution = -1;
  if (in.settingsKnown) {
    info.exposure = in.settings.exposure;
    info.analogGain = in.settings.analogGain;
    info.sensorWidth = in.settings.width;
    info.sensorHeight = in.settings.height;
    info.resolution = in.settings.resolution;
    info.settingsKnown = 1;
  }
  *out = info;
}

// Runs f on the camera model of that name: -1 not found, -4 another model.
template <class F>
int32_t WithModel(const char* name, F f) {
  return WithCamera(name, -1, [&](HdCamera& camera) -> int32_t {
    auto* model = dynamic_cast<LumenvistaCamera*>(&camera);
    return model == nullptr ? -4 : f(*model);
  });
}

// The capture layer's call of the application's callback.
void CallApplication(const lv::capture::CallbackTarget& target, const uint8_t* bytes, size_t length,
                     const lv::capture::FrameFormat& format,
                     const lv::platform::FrameFacts& facts) {
  LvFrameInfo info{};
  info.size = LV_FRAME_INFO_SIZE;
  PutInfo(facts, &info);
  // Frames are far below 2 GB; a count that would not fit says none.
  const auto count = length <= static_cast<size_t>(INT32_MAX) ? static_cast<int32_t>(length) : 0;
  const auto callback = reinterpret_cast<LvFrameCallback>(target.function);
  callback(bytes, count, format.width, format.height, &info, target.user);
}

bool IsCameraSize(const lv::capture::StreamFormat& f) {
  for (const lv::ResolutionEntry& row : lv::kResolutionTable) {
    if (row.width == f.width && row.height == f.height) return true;
  }
  return false;
}

}  // namespace

extern "C" {

// ---- frames -----------------------------------------------------------------

int32_t LvGrabFrame(void* buffer, int32_t bufferSize, LvFrameInfo* info, const char* name) {
  return WithModel(name, [&](LumenvistaCamera& c) -> int32_t {
    lv::platform::FrameFacts facts;
    const int32_t result = c.GrabRawFrame(buffer, bufferSize, &facts);
    if (result == 0) PutInfo(facts, info);
    return result;
  });
}

int32_t LvWaitFrame(void* buffer, int32_t bufferSize, int32_t timeoutMs, LvFrameInfo* info,
                    const char* name) {
  if (name == nullptr) return HD_E_NOT_FOUND;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = timeoutMs < 0
                                         ? Clock::time_point::max()
                                         : Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The name is copied once: a change may end the texts the library gave.
  std::string camera;
  try {
    camera = name;
  } catch (...) {
    return HD_E_NOT_FOUND;
  }
  for (;;) {
    lv::platform::FrameFacts facts;
    const int32_t result = WithModel(camera.c_str(), [&](LumenvistaCamera& c) -> int32_t {
      return c.WaitRawFrame(buffer, bufferSize, deadline, &facts);
    });
    if (result == LumenvistaCamera::kWaitInterrupted) continue;  // after the change
    if (result == 0) PutInfo(facts, info);
    return result;
  }
}

int32_t LvGetFrameBytes(void* buffer, int32_t bufferSize, int32_t* length, const char* name) {
  return WithModel(name, [&](LumenvistaCamera&) -> int32_t {
    if (length == nullptr) return -2;
    size_t bytes = 0;
    const size_t capacity =
        buffer != nullptr && bufferSize > 0 ? static_cast<size_t>(bufferSize) : 0;
    const auto taken =
        lv::capture::CaptureCopyTakenFrame(static_cast<uint8_t*>(buffer), capacity, &bytes);
    if (taken == lv::capture::NewestFrame::Take::kNothing) return -3;
    // A frame too large for the 32-bit count cannot be described.
    if (bytes > static_cast<size_t>(INT32_MAX)) return -2;
    *length = static_cast<int32_t>(bytes);
    return taken == lv::capture::NewestFrame::Take::kTaken ? 0 : -2;
  });
}

// ---- the queue of frames -----------------------------------------------------------

int32_t LvSetQueueLength(int32_t frames, const char* name) {
  return WithModel(name, [&](LumenvistaCamera& c) -> int32_t {
    return c.SetQueueLength(frames) ? 0 : HD_E_ARGUMENT;
  });
}

int32_t LvGetQueueLength(int32_t* frames, const char* name) {
  return WithModel(name, [&](LumenvistaCamera& c) -> int32_t {
    if (frames == nullptr) return HD_E_ARGUMENT;
    *frames = c.QueueLength();
    return 0;
  });
}

int32_t LvSetFrameCallback(LvFrameCallback callback, void* user, const char* name) {
  const int32_t result = WithModel(name, [&](LumenvistaCamera&) -> int32_t {
    if (callback == nullptr) {
      lv::capture::CaptureClearFrameCallback();
      return 0;
    }
    lv::capture::CallbackTarget target;
    target.call = &CallApplication;
    target.function = reinterpret_cast<void (*)()>(callback);
    target.user = user;
    return lv::capture::CaptureSetFrameCallback(target) ? 0 : HD_E_UNSUPPORTED;
  });
  // Outside the registry: the call under way may be inside it, held back
  // by a change that waits for this call.
  if (result == 0 && callback == nullptr) lv::capture::CaptureWaitFrameCallbackStopped();
  return result;
}

// ---- stream formats -------------------------------------------------------------

int32_t LvGetFormatCount(const char* name) {
  return WithModel(name, [&](LumenvistaCamera&) {
    std::vector<lv::capture::StreamFormat> formats;
    if (!lv::capture::CaptureListFormats(&formats)) return 0;
    return static_cast<int32_t>(formats.size());
  });
}

int32_t LvGetFormat(int32_t index, LvStreamFormat* format, const char* name) {
  return WithModel(name, [&](LumenvistaCamera&) -> int32_t {
    std::vector<lv::capture::StreamFormat> formats;
    if (format == nullptr || !lv::capture::CaptureListFormats(&formats) || index < 0 ||
        static_cast<size_t>(index) >= formats.size()) {
      return HD_E_ARGUMENT;
    }
    const lv::capture::StreamFormat& f = formats[static_cast<size_t>(index)];
    LvStreamFormat out{};
    out.fourcc = FourccOfSubtype(f.subtype);
    out.width = f.width;
    out.height = f.height;
    const size_t n = std::min<size_t>(f.frameIntervals.size(), LV_MAX_INTERVALS);
    out.intervalCount = static_cast<int32_t>(n);
    std::copy_n(f.frameIntervals.begin(), n, out.intervals);
    *format = out;
    return 0;
  });
}

int32_t LvSetStreamFormat(uint32_t fourcc, int64_t frameInterval, const char* name) {
  return WithModel(name, [&](LumenvistaCamera& c) -> int32_t {
    std::vector<lv::capture::StreamFormat> formats;
    if (!lv::capture::CaptureListFormats(&formats)) return HD_E_UNSUPPORTED;
    if (frameInterval < 0) return HD_E_ARGUMENT;
    const Guid subtype = SubtypeOfFourcc(fourcc);
    const bool offered = std::any_of(formats.begin(), formats.end(), [&](const auto& f) {
      if (!IsCameraSize(f) || (fourcc != 0 && f.subtype != subtype)) return false;
      return frameInterval == 0 || std::find(f.frameIntervals.begin(), f.frameIntervals.end(),
                                             frameInterval) != f.frameIntervals.end();
    });
    if (!offered) return HD_E_ARGUMENT;
    c.SetFormatChoice(lv::capture::FormatChoice{subtype, frameInterval});
    return 0;
  });
}

int32_t LvGetStreamFormat(uint32_t* fourcc, int64_t* frameInterval, const char* name) {
  return WithModel(name, [&](LumenvistaCamera& c) -> int32_t {
    const lv::capture::FormatChoice& choice = c.StreamChoice();
    if (fourcc != nullptr) *fourcc = FourccOfSubtype(choice.subtype);
    if (frameInterval != nullptr) *frameInterval = choice.frameInterval;
    return 0;
  });
}

int32_t LvGetStreamInUse(uint32_t* fourcc, int64_t* frameInterval, const char* name) {
  return WithModel(name, [&](LumenvistaCamera& c) -> int32_t {
    lv::capture::StreamInUse format;
    if (!c.StreamInUse(&format)) return HD_E_UNSUPPORTED;
    if (fourcc != nullptr) *fourcc = FourccOfSubtype(format.subtype);
    if (frameInterval != nullptr) *frameInterval = format.frameInterval;
    return 0;
  });
}

// ---- settings of the library -------------------------------------------------------

int32_t LvSetAutoSave(int32_t on, const char* name) {
  if (name == nullptr) return HD_E_NOT_FOUND;
  return WithRegistry(
      -1, [&](HdCameraRegistry& r) { return r.SetSaveWhenGone(name, (on & 0xFF) != 0); });
}

int32_t LvGetAutoSave(const char* name) {
  if (name == nullptr) return HD_E_NOT_FOUND;
  return WithRegistry(-1, [&](HdCameraRegistry& r) { return r.SaveWhenGone(name); });
}

int32_t LvSetFixedWaits(int32_t on, const char* name) {
  return WithModel(name, [&](LumenvistaCamera& c) -> int32_t {
    c.SetFixedWaits((on & 0xFF) != 0);
    return 0;
  });
}

int32_t LvGetFixedWaits(const char* name) {
  return WithModel(name, [](LumenvistaCamera& c) { return c.FixedWaits() ? 1 : 0; });
}

int32_t LvSetWorkers(int32_t count, const char* name) {
  return WithModel(name, [&](LumenvistaCamera& c) -> int32_t {
    if (count < 1 || count > lv::RowWorkers::kMaxWorkers) return HD_E_ARGUMENT;
    return c.SetWorkers(count) ? 0 : HD_E_ARGUMENT;
  });
}

int32_t LvGetWorkers(const char* name) {
  return WithModel(name, [](LumenvistaCamera& c) { return c.Workers(); });
}

// ---- what is in use ----------------------------------------------------------------

const char* LvVersion(void) {
  return LUMENVISTA_VERSION;
}

int32_t LvGetPlatformInfo(LvPlatformInfo* info, const char* name) {
  return WithCamera(name, -1, [&](HdCamera&) -> int32_t {
    if (info == nullptr) return HD_E_ARGUMENT;
    const lv::platform::Description d = lv::platform::Describe();
    LvPlatformInfo out{};
    CopyText(out.kind, d.kind);
    CopyText(out.channel, lv::bridge::BridgeChannelName());
    CopyText(out.videoNode, d.videoNode);
    CopyText(out.controlNode, d.controlNode);
    CopyText(out.usbPath, d.usbPath);
    CopyText(out.detail, d.detail);
    out.streamError = d.streamError;
    *info = out;
    return 0;
  });
}

int32_t LvGetSearchInfo(LvSearchInfo* info) {
  if (info == nullptr) return HD_E_ARGUMENT;
  // Entered as a call, so that a search on another thread is not seen
  // half done.
  return WithRegistry(int32_t{HD_E_NOT_FOUND}, [&](HdCameraRegistry&) -> int32_t {
    const lv::platform::Description d = lv::platform::Describe();
    LvSearchInfo out{};
    CopyText(out.kind, d.kind);
    if (!d.refusedNode.empty()) {
      CopyText(out.node, d.refusedNode);
      CopyText(out.usbPath, d.usbPath);
      out.openError = d.refusedError;
    }
    *info = out;
    return 0;
  });
}

int32_t LvGetBridgeFailures(const char* name) {
  return WithCamera(name, -1, [&](HdCamera&) -> int32_t {
    return static_cast<int32_t>(std::min<uint32_t>(lv::bridge::BridgeFailureCount(), INT32_MAX));
  });
}

}  // extern "C"
