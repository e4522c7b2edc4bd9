// The extension's exported functions (hdcam_ext.h). They enter the registry
// as the Hd functions do, give HD_E_NOT_FOUND for an unregistered name, and
// reach the camera's stream (FrameStream) beside the 88 operations of
// HdCamera; a camera without one answers HD_E_UNSUPPORTED.
#include <lumenvista/hdcam_ext.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "api/entry.h"
#include "api/library.h"
#include "bridge/bridge_control.h"
#include "camera/controls.h"
#include "camera/frame_stream.h"
#include "capture/capture.h"
#include "parallel/row_workers.h"
#include "platform/formats.h"
#include "platform/platform.h"

using lv::FrameStream;
using lv::HdCamera;
using lv::HdCameraRegistry;
using lv::api::WithCamera;
using lv::api::WithLibrary;
using lv::api::WithLibraryCamera;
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
  // One byte is kept for the terminator: a field of 16 takes at most 15 bytes, so a text of 20
  // loses its last 5. Bytes after the terminator are not written, so callers start from a zeroed
  // structure.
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
// Callers built against the shorter structure rely on this length, so a field added or resized
// ahead of `size` must fail here rather than write past their memory.
static_assert(kEarlierInfoBytes == 24);
// The low 16 bits of the marker carry the structure's byte size, so the marker has to change
// whenever the structure grows.
static_assert((LV_FRAME_INFO_SIZE & 0xFFFFu) == sizeof(LvFrameInfo));

// Builds the whole answer in a local and then writes either the first 24 bytes or all of it,
// depending on the marker the caller left in `size`. A null `out` is allowed and means the caller
// wants no facts.
void PutInfo(const lv::platform::FrameFacts& in, LvFrameInfo* out) {
  if (out == nullptr) return;
  uint32_t size = 0;
  // Read as bytes at the field's offset, because the caller's memory may be only the shorter
  // structure and not a whole LvFrameInfo.
  std::memcpy(&size, reinterpret_cast<const unsigned char*>(out) + offsetof(LvFrameInfo, size),
              sizeof size);
  LvFrameInfo info{};
  info.sequence = in.sequence;
  info.dropped = in.dropped;
  info.timestampNs = in.timestampNs;
  info.fourcc = FourccOfSubtype(in.subtype);
  // Only the exact marker proves there is room for the later fields; any other value, zero
  // included, gets the short form. That copy covers `size` too and leaves 0 there.
  if (size != LV_FRAME_INFO_SIZE) {
    // An earlier caller's structure ends here.
    std::memcpy(out, &info, kEarlierInfoBytes);
    return;
  }
  // The marker is written back, so the same structure can be passed to the next call without being
  // filled in again.
  info.size = size;
  // Without known settings the resolution stays -1 and the other settings stay 0; settingsKnown
  // tells such zeros from real ones.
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

// Runs f on the stream of the camera of that name: HD_E_NOT_FOUND for a
// null or unregistered name, HD_E_UNSUPPORTED for a camera without one.
template <class F>
int32_t WithStream(const char* name, F f) {
  // The braces make the constant an int32_t, from which WithCamera deduces its result type. The
  // same value comes back when the library object cannot be made or when f throws, so
  // HD_E_NOT_FOUND does not always mean a wrong name.
  return WithCamera(name, int32_t{HD_E_NOT_FOUND}, [&](HdCamera& camera) -> int32_t {
    FrameStream* stream = camera.Stream();
    return stream == nullptr ? int32_t{HD_E_UNSUPPORTED} : f(*stream);
  });
}

// The capture layer's call of the application's callback.
void CallApplication(const lv::capture::CallbackTarget& target, const uint8_t* bytes, size_t length,
                     const lv::capture::FrameFormat& format,
                     const lv::platform::FrameFacts& facts) {
  // The marker must be set before PutInfo reads it; with the zero left by the initialiser the
  // application would get only the short form.
  LvFrameInfo info{};
  info.size = LV_FRAME_INFO_SIZE;
  PutInfo(facts, &info);
  // Frames are far below 2 GB; a count that would not fit says none.
  const auto count = length <= static_cast<size_t>(INT32_MAX) ? static_cast<int32_t>(length) : 0;
  // LvSetFrameCallback stored the pointer under a neutral function type; it must be cast back to
  // exactly the type it had before it is called.
  const auto callback = reinterpret_cast<LvFrameCallback>(target.function);
  callback(bytes, count, format.width, format.height, &info, target.user);
}

// Width and height must both match the same row of the table. Only LvSetStreamFormat asks this;
// LvGetFormat lists every size the stream reports, so a listed format can still be refused when
// chosen.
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
  // The facts go to a local first, and `info` is written only on HD_OK, so a failed grab leaves
  // the caller's structure as it was.
  return WithStream(name, [&](FrameStream& s) -> int32_t {
    lv::platform::FrameFacts facts;
    const int32_t result = s.GrabWithFacts(buffer, bufferSize, &facts);
    if (result == HD_OK) PutInfo(facts, info);
    return result;
  });
}

// Waits in rounds, each a separate entry into the library. A change interrupts the round under
// way, runs once the call has left, and the next round then looks the camera up again by name.
int32_t LvWaitFrame(void* buffer, int32_t bufferSize, int32_t timeoutMs, LvFrameInfo* info,
                    const char* name) {
  if (name == nullptr) return HD_E_NOT_FOUND;
  using Clock = std::chrono::steady_clock;
  // Fixed once before the loop, so rounds repeated after a change share one time limit: with 500
  // ms given and 200 ms spent before an interruption, 300 ms remain, less the time the change
  // takes. A negative timeout sets no limit.
  const Clock::time_point deadline = timeoutMs < 0
                                         ? Clock::time_point::max()
                                         : Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The name is copied once: a change may end the texts the library gave.
  std::string camera;
  // This copy runs outside WithStream, whose catch does not cover it, and no exception may leave
  // an exported function.
  try {
    camera = name;
  } catch (...) {
    return HD_E_NOT_FOUND;
  }
  for (;;) {
    lv::platform::FrameFacts facts;
    // The loop has to stay outside this call. A change waits until no call is inside the gate, so
    // retrying within the lambda would hold it up.
    const int32_t result = WithStream(camera.c_str(), [&](FrameStream& s) -> int32_t {
      return s.Wait(buffer, bufferSize, deadline, &facts);
    });
    // The next entry blocks at the gate until the change is over. If the change removed the
    // camera, that round ends with HD_E_NOT_FOUND.
    if (result == FrameStream::kWaitInterrupted) continue;  // after the change
    if (result == HD_OK) PutInfo(facts, info);
    return result;
  }
}

int32_t LvGetFrameBytes(void* buffer, int32_t bufferSize, int32_t* length, const char* name) {
  return WithStream(name, [&](FrameStream& s) -> int32_t {
    if (length == nullptr) return HD_E_ARGUMENT;
    size_t bytes = 0;
    // A null buffer or a size of zero or less becomes capacity 0, which also keeps a negative size
    // from turning into a huge unsigned one.
    const size_t capacity =
        buffer != nullptr && bufferSize > 0 ? static_cast<size_t>(bufferSize) : 0;
    const auto taken = s.TakenBytes(static_cast<uint8_t*>(buffer), capacity, &bytes);
    if (taken == lv::capture::NewestFrame::Take::kNothing) return HD_E_NO_FRAME;
    // A frame too large for the 32-bit count cannot be described.
    if (bytes > static_cast<size_t>(INT32_MAX)) return HD_E_ARGUMENT;
    *length = static_cast<int32_t>(bytes);
    // The length has been stored by now, so a caller whose buffer was not filled still gets the
    // count that TakenBytes reported along with HD_E_ARGUMENT.
    return taken == lv::capture::NewestFrame::Take::kTaken ? int32_t{HD_OK}
                                                           : int32_t{HD_E_ARGUMENT};
  });
}

// ---- the queue of frames -----------------------------------------------------------

int32_t LvSetQueueLength(int32_t frames, const char* name) {
  return WithStream(name, [&](FrameStream& s) -> int32_t {
    // The permitted range is decided by the stream; a refusal reaches the caller as HD_E_ARGUMENT.
    return s.SetQueueLength(frames) ? int32_t{HD_OK} : int32_t{HD_E_ARGUMENT};
  });
}

int32_t LvGetQueueLength(int32_t* frames, const char* name) {
  return WithStream(name, [&](FrameStream& s) -> int32_t {
    if (frames == nullptr) return HD_E_ARGUMENT;
    *frames = s.QueueLength();
    return HD_OK;
  });
}

int32_t LvSetFrameCallback(LvFrameCallback callback, void* user, const char* name) {
  // Declared out here so that it outlives the registry entry. When a callback is set, or the
  // camera is not found, it keeps its default state.
  lv::capture::FrameCallback::Removal removal;
  const int32_t result = WithStream(name, [&](FrameStream& s) -> int32_t {
    if (callback == nullptr) {
      removal = s.ClearFrameCallback();
      return HD_OK;
    }
    lv::capture::CallbackTarget target;
    target.call = &CallApplication;
    // One function pointer type may be cast to another and back without loss, which lets the
    // capture layer hold the callback without knowing its public type.
    target.function = reinterpret_cast<void (*)()>(callback);
    target.user = user;
    return s.SetFrameCallback(target) ? int32_t{HD_OK} : int32_t{HD_E_UNSUPPORTED};
  });
  // Outside the library: the call under way may be inside it, held back
  // by a change that waits for this call.
  removal.Wait();
  return result;
}

// ---- stream formats -------------------------------------------------------------

int32_t LvGetFormatCount(const char* name) {
  return WithStream(name, [&](FrameStream& s) {
    std::vector<lv::capture::StreamFormat> formats;
    // A failed listing counts as no formats, so 0 does not tell the two apart.
    if (!s.ListFormats(&formats)) return 0;
    return static_cast<int32_t>(formats.size());
  });
}

int32_t LvGetFormat(int32_t index, LvStreamFormat* format, const char* name) {
  return WithStream(name, [&](FrameStream& s) -> int32_t {
    std::vector<lv::capture::StreamFormat> formats;
    // The list is fetched afresh on each call, so an index holds only as long as the stream
    // reports the same list. The negative test comes before the cast to an unsigned type.
    if (format == nullptr || !s.ListFormats(&formats) || index < 0 ||
        static_cast<size_t>(index) >= formats.size()) {
      return HD_E_ARGUMENT;
    }
    const lv::capture::StreamFormat& f = formats[static_cast<size_t>(index)];
    LvStreamFormat out{};
    out.fourcc = FourccOfSubtype(f.subtype);
    out.width = f.width;
    out.height = f.height;
    // Intervals beyond LV_MAX_INTERVALS are cut off, and intervalCount gives the number copied.
    // LvSetStreamFormat compares with the full list, so it also accepts an interval that was cut
    // off here.
    const size_t n = std::min<size_t>(f.frameIntervals.size(), LV_MAX_INTERVALS);
    out.intervalCount = static_cast<int32_t>(n);
    std::copy_n(f.frameIntervals.begin(), n, out.intervals);
    *format = out;
    return HD_OK;
  });
}

int32_t LvSetStreamFormat(uint32_t fourcc, int64_t frameInterval, const char* name) {
  return WithStream(name, [&](FrameStream& s) -> int32_t {
    std::vector<lv::capture::StreamFormat> formats;
    if (!s.ListFormats(&formats)) return HD_E_UNSUPPORTED;
    if (frameInterval < 0) return HD_E_ARGUMENT;
    const Guid subtype = SubtypeOfFourcc(fourcc);
    // One single entry must satisfy everything: camera size, subtype and interval. Zero leaves a
    // part open, so fourcc 0 with interval 0 passes if any entry has a camera size, while an
    // interval offered only under another subtype is refused.
    const bool offered = std::any_of(formats.begin(), formats.end(), [&](const auto& f) {
      if (!IsCameraSize(f) || (fourcc != 0 && f.subtype != subtype)) return false;
      return frameInterval == 0 || std::find(f.frameIntervals.begin(), f.frameIntervals.end(),
                                             frameInterval) != f.frameIntervals.end();
    });
    if (!offered) return HD_E_ARGUMENT;
    // Reached only after the check, so a refused request leaves the earlier choice standing.
    s.ChooseFormat(lv::capture::FormatChoice{subtype, frameInterval});
    return int32_t{HD_OK};
  });
}

int32_t LvGetStreamFormat(uint32_t* fourcc, int64_t* frameInterval, const char* name) {
  return WithStream(name, [&](FrameStream& s) -> int32_t {
    // This is the choice as requested, which may leave parts open; LvGetStreamInUse asks the
    // stream for what it actually runs with. Either pointer may be null.
    const lv::capture::FormatChoice choice = s.ChosenFormat();
    if (fourcc != nullptr) *fourcc = FourccOfSubtype(choice.subtype);
    if (frameInterval != nullptr) *frameInterval = choice.frameInterval;
    return HD_OK;
  });
}

int32_t LvGetStreamInUse(uint32_t* fourcc, int64_t* frameInterval, const char* name) {
  return WithStream(name, [&](FrameStream& s) -> int32_t {
    lv::capture::StreamInUse format;
    // Neither output is written when the stream reports no format in use.
    if (!s.FormatInUse(&format)) return int32_t{HD_E_UNSUPPORTED};
    if (fourcc != nullptr) *fourcc = FourccOfSubtype(format.subtype);
    if (frameInterval != nullptr) *frameInterval = format.frameInterval;
    return HD_OK;
  });
}

// ---- settings of the library -------------------------------------------------------

int32_t LvSetAutoSave(int32_t on, const char* name) {
  // WithRegistry does not look at the name, and making a std::string from a null pointer is
  // undefined, so null is turned away first.
  if (name == nullptr) return HD_E_NOT_FOUND;
  return WithRegistry(int32_t{HD_E_NOT_FOUND}, [&](HdCameraRegistry& r) {
    // Only the low byte counts: 1 and -1 switch it on, 0 and 0x100 switch it off. This goes
    // through the registry entry, so it also works for a camera without a stream.
    return r.SetSaveWhenGone(name, (on & 0xFF) != 0);
  });
}

int32_t LvGetAutoSave(const char* name) {
  if (name == nullptr) return HD_E_NOT_FOUND;
  return WithRegistry(int32_t{HD_E_NOT_FOUND},
                      [&](HdCameraRegistry& r) { return r.SaveWhenGone(name); });
}

int32_t LvSetFixedWaits(int32_t on, const char* name) {
  return WithStream(name, [&](FrameStream& s) -> int32_t {
    s.SetFixedWaits((on & 0xFF) != 0);
    return int32_t{HD_OK};
  });
}

int32_t LvGetFixedWaits(const char* name) {
  return WithStream(name, [](FrameStream& s) { return s.FixedWaits() ? 1 : 0; });
}

int32_t LvSetWorkers(int32_t count, const char* name) {
  return WithStream(name, [&](FrameStream& s) -> int32_t {
    // Counts from 1 to kMaxWorkers go on to the stream, which may still refuse; both refusals give
    // the same code.
    if (count < 1 || count > lv::RowWorkers::kMaxWorkers) return int32_t{HD_E_ARGUMENT};
    return s.SetWorkerCount(count) ? int32_t{HD_OK} : int32_t{HD_E_ARGUMENT};
  });
}

int32_t LvGetWorkers(const char* name) {
  return WithStream(name, [](FrameStream& s) { return s.WorkerCount(); });
}

// ---- what is in use ----------------------------------------------------------------

const char* LvVersion(void) {
  // Answers without entering the gate, so it neither waits for a change nor makes the library
  // object.
  return LUMENVISTA_VERSION;
}

int32_t LvGetPlatformInfo(LvPlatformInfo* info, const char* name) {
  return WithLibraryCamera(
      name, int32_t{HD_E_NOT_FOUND}, [&](lv::Library& library, HdCamera&) -> int32_t {
        // Tested after the lookup, so an unregistered name gives HD_E_NOT_FOUND even when `info`
        // is null. The camera itself is not used; it only has to be registered.
        if (info == nullptr) return HD_E_ARGUMENT;
        const lv::platform::Description d = lv::platform::Describe(library.Platform());
        LvPlatformInfo out{};
        CopyText(out.kind, d.kind);
        CopyText(out.channel, library.Bridge().ChannelName());
        CopyText(out.videoNode, d.videoNode);
        CopyText(out.controlNode, d.controlNode);
        CopyText(out.usbPath, d.usbPath);
        CopyText(out.detail, d.detail);
        out.streamError = d.streamError;
        *info = out;
        return HD_OK;
      });
}

int32_t LvGetSearchInfo(LvSearchInfo* info) {
  if (info == nullptr) return HD_E_ARGUMENT;
  // Entered as a call, so that a search on another thread is not seen
  // half done.
  return WithLibrary(int32_t{HD_E_NOT_FOUND}, [&](lv::Library& library) -> int32_t {
    const lv::platform::Description d = lv::platform::Describe(library.Platform());
    LvSearchInfo out{};
    CopyText(out.kind, d.kind);
    // Node, path and error are filled together or not at all; without a refused node they stay
    // empty and zero.
    if (!d.refusedNode.empty()) {
      CopyText(out.node, d.refusedNode);
      CopyText(out.usbPath, d.usbPath);
      out.openError = d.refusedError;
    }
    out.unmatched = d.choiceUnmatched ? 1 : 0;
    *info = out;
    return HD_OK;
  });
}

int32_t LvGetBridgeFailures(const char* name) {
  return WithCamera(name, int32_t{HD_E_NOT_FOUND}, [&](HdCamera&) -> int32_t {
    // The count belongs to no single camera; the name is only checked. It is capped before the
    // cast, so 3,000,000,000 comes back as 2,147,483,647 and not as a negative number.
    return static_cast<int32_t>(std::min<uint32_t>(lv::bridge::BridgeFailureCount(), INT32_MAX));
  });
}

// ---- a choice among cameras ---------------------------------------------------------

int32_t LvGetDeviceCount(int32_t* count) {
  if (count == nullptr) return HD_E_ARGUMENT;
  // Entered as a call, so that a search on another thread is not seen
  // half done.
  return WithLibrary(int32_t{HD_E_NOT_FOUND}, [&](lv::Library& library) -> int32_t {
    // Counts what the platform lists now, not the cameras in the registry, so the two numbers can
    // differ.
    const size_t n = lv::platform::ListCameras(library.Platform()).size();
    *count = static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
    return 0;
  });
}

int32_t LvGetDeviceInfo(int32_t index, LvDeviceInfo* info) {
  if (info == nullptr || index < 0) return HD_E_ARGUMENT;
  return WithLibrary(int32_t{HD_E_NOT_FOUND}, [&](lv::Library& library) -> int32_t {
    const std::vector<lv::platform::CameraListing> cameras =
        lv::platform::ListCameras(library.Platform());
    // The cameras are listed anew on each call, so an index that LvGetDeviceCount allowed may be
    // past the end by now, or name another camera.
    if (static_cast<size_t>(index) >= cameras.size()) return HD_E_ARGUMENT;
    const lv::platform::CameraListing& c = cameras[static_cast<size_t>(index)];
    const std::string choice = lv::platform::DeviceChoice::Instance().Requested();
    LvDeviceInfo out{};
    CopyText(out.videoNode, c.videoNode);
    CopyText(out.controlNode, c.controlNode);
    CopyText(out.usbPath, c.usbPath);
    CopyText(out.serial, c.serial);
    // Compared with the latest request, which InitDevice may not have acted on yet. ChosenCamera
    // gives a position in this same list, or a negative number that matches no index.
    out.chosen = lv::platform::ChosenCamera(cameras, choice) == index ? 1 : 0;
    *info = out;
    return 0;
  });
}

int32_t LvSelectDevice(const char* path) {
  return WithLibrary(int32_t{HD_E_NOT_FOUND}, [&](lv::Library& library) -> int32_t {
    // A null path means the same as an empty one: it withdraws the choice and skips the check
    // against the list.
    const std::string choice = path != nullptr ? path : "";
    if (!choice.empty() &&
        lv::platform::ChosenCamera(lv::platform::ListCameras(library.Platform()), choice) < 0) {
      return HD_E_ARGUMENT;
    }
    // Only records the request. HdCameraRegistry::InitDevice commits it later and then lets go of
    // the cameras registered before, so the selection takes effect at the next initialisation.
    lv::platform::DeviceChoice::Instance().Request(choice);
    return 0;
  });
}

}  // extern "C"
