// The hand-off between the video graph's streaming thread and the
// application's grab: the process-wide newest-frame record, the
// frame-delivery flag, and the sample grabber's callback object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/video.h"

namespace lv::capture {

using platform::Guid;
using platform::HRESULT;

// What the frame bytes are: their subtype and the picture's size.
struct FrameFormat {
  Guid subtype = platform::kSubtypeYuy2;
  int32_t width = 0;
  int32_t height = 0;
};

// The newest frame delivered and not yet grabbed. One record for the whole
// process; it outlives the capture object, so after a stop and a new start
// a grab may still take the last frame of the previous stream.
//
// The streaming thread copies each frame into a buffer the record owns.
// A grab swaps that buffer with a second one under the lock and converts
// from the second after releasing it, so a grab never reads bytes that are
// being replaced and the streaming thread never waits for a conversion.
// Both buffers keep their size: once they are as large as the stream's
// frames, nothing is allocated per frame.
class NewestFrame {
 public:
  static NewestFrame& Instance();

  // ---- streaming thread ----
  // Frame delivery: with the delivery flag not 1, the flag becomes 0 and
  // the frame is dropped (0); otherwise the bytes replace the newest frame,
  // the new-frame flag is raised and the result is 1. E_OUTOFMEMORY when
  // the frame cannot be held (the record is then unchanged).
  HRESULT Deliver(const uint8_t* bytes, size_t length);

  // ---- caller's thread ----
  FrameFormat Format() const;
  void SetFormat(const FrameFormat& format);
  void SetSubtype(const Guid& subtype);
  // A resolution change begins: the frame bytes are emptied and delivery
  // stops, in one step, so no frame of the old size can slip in after it.
  void StopDelivery();
  void StartDelivery();
  int32_t DeliveryFlag() const;
  bool HasNewFrame() const;

  enum class Take { kNothing, kDoesNotFit, kTaken };
  struct TakenFrame {
    FrameFormat format;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
  };
  // Takes the newest frame for conversion when one is waiting and the
  // output `outputBytes(format)` reports fits `capacity` (a frame that does
  // not fit stays waiting). The taken bytes stay valid, and are read by
  // nobody else, until the next Take; callers hold GrabMutex() across
  // Take and the conversion.
  Take TakeNewest(size_t capacity, size_t (*outputBytes)(const FrameFormat&), TakenFrame* frame);
  std::mutex& GrabMutex() { return grabMutex_; }

  // Back to the state of a new process (tests).
  void Reset();

 private:
  mutable std::mutex mutex_;
  FrameFormat format_;
  std::vector<uint8_t> latest_;
  size_t latestLength_ = 0;
  int32_t newFrame_ = 0;
  int32_t delivery_ = 1;

  std::mutex grabMutex_;
  std::vector<uint8_t> taken_;  // the grab's; guarded by grabMutex_
};

// The sample grabber's callback object (static lifetime). Its reference
// count is fixed: AddRef reports 2 and Release 1; only the buffer callback
// does anything, handing the frame to NewestFrame.
platform::ISampleGrabberCB* FrameGrabberCallback();

}  // namespace lv::capture
