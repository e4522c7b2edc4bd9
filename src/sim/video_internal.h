// What the files of the simulated video world share: the class factories,
// the camera devices' state, and the world's record of streams and frames.
#pragma once

#include <memory>
#include <mutex>

#include "platform/video.h"
#include "sim/devices/config.h"
#include "sim/video.h"
#include "system/filter_base.h"
#include "system/media_types.h"

namespace lv::sim {

using platform::HRESULT;
using system::Filter;
using system::FrameBytes;
using system::IGraphFilter;
using system::MakeVideoType;
using system::Narrow16;
using system::Pin;
using system::PinList;
using system::SubtypeName;
using system::TypeMatches;
using system::VideoSample;

// One camera of the system: what outlives the capture filters bound to it.
struct CameraState {
  int index = 0;
  VideoDeviceInfo info;
  mutable std::mutex mutex;
  VideoFormat current;    // guarded by mutex
  uint32_t frames = 0;    // frames made so far; guarded by mutex
  bool pluggedIn = true;  // guarded by mutex; once false, this device is gone for good
};

// The camera leaves the system (see UnplugCamera): false when it had
// already left. Its streams are the caller's to end.
bool LeaveSystem(const std::shared_ptr<CameraState>& camera);

// A new capture filter of the camera.
HRESULT MakeCaptureFilter(const std::shared_ptr<CameraState>& camera,
                          platform::IBaseFilter** filter);

// The running capture streams, for DeliverFrames and world resets.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  virtual int Produce(int count) = 0;
  virtual void Halt() = 0;
  virtual int Device() const = 0;
  // The camera was unplugged: the stream ends with ENODEV.
  virtual void EndByUnplug() = 0;
};
void AddStream(CaptureStream* stream);
void RemoveStream(CaptureStream* stream);

// A stream starts (its hand-off record begins anew); a frame was handed
// over; the stream ended by itself.
void NoteStreamStart();
void NoteHandoff(uint64_t nanoseconds);
void NoteStreamEnded(int error);

// Records a delivered frame (bytes are copied in virtual time only).
void NoteDeliveredFrame(const DeliveredFrame& frame, const uint8_t* bytes, size_t length);

// The configuration the world was built with.
const SimConfig& VideoConfig();

}  // namespace lv::sim
