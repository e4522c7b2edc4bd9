// FrameStream: what the extension's functions reach of a camera's stream
// beside the 88 operations every camera has: a grab that tells the frame's
// facts, a wait for the next frame, the bytes of the frame the last grab
// took, the format the stream asks the device for, and the library's own
// settings of how frames are taken (fixed waits, worker threads). A camera
// model that streams implements it (HdCamera::Stream); the results are the
// public codes of hdcam.h and hdcam_ext.h.
#pragma once

#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/capture.h"
#include "platform/frame_facts.h"

namespace lv {

class FrameStream {
 public:
  // Not a public result: a wait that a change of cameras interrupted. The
  // caller leaves the registry for the change and asks again.
  static constexpr int32_t kWaitInterrupted = 1;

  virtual ~FrameStream() = default;

  // The newest frame, as HdGetRawData takes it, and its facts (may be
  // null): HD_OK; HD_E_ARGUMENT for a missing or small buffer;
  // HD_E_NO_FRAME when no new frame waits; LV_E_STOPPED where HdGetRawData
  // gives HD_E_NO_FRAME because the camera does not stream (suspended, or
  // its stream ended by itself; a frame from before the end is taken first).
  virtual int32_t GrabWithFacts(void* buffer, int32_t size, platform::FrameFacts* facts) = 0;
  // Sleeps until a new frame arrives, then takes it as GrabWithFacts does,
  // without the fixed wait: HD_E_NO_FRAME at the deadline; LV_E_STOPPED
  // when the camera does not stream or its stream ends by itself while the
  // call waits; kWaitInterrupted.
  virtual int32_t Wait(void* buffer, int32_t size, std::chrono::steady_clock::time_point deadline,
                       platform::FrameFacts* facts) = 0;
  // The frame the last grab took, as the device delivered it (see
  // NewestFrame::CopyTaken).
  virtual capture::NewestFrame::Take TakenBytes(uint8_t* destination, size_t capacity,
                                                size_t* length) = 0;

  // The formats the device offers; false when there is no device or it
  // lists none.
  virtual bool ListFormats(std::vector<capture::StreamFormat>* formats) = 0;
  // The subtype and frame interval the next resume or resolution change
  // asks the device for (a null subtype, a zero interval: the device's).
  virtual void ChooseFormat(const capture::FormatChoice& choice) = 0;
  virtual capture::FormatChoice ChosenFormat() const = 0;
  // The format of the running stream, or the one the next resume would
  // stream in; false when the device tells none.
  virtual bool FormatInUse(capture::StreamInUse* format) const = 0;

  // The fixed waits before every grab and every decode (on by default).
  virtual void SetFixedWaits(bool on) = 0;
  virtual bool FixedWaits() const = 0;
  // How many threads share the pixel work of a grab and a decode, the
  // calling thread included. False, with the count unchanged, outside
  // 1..RowWorkers::kMaxWorkers.
  virtual bool SetWorkerCount(int count) = 0;
  virtual int WorkerCount() const = 0;

  // How many frames wait to be taken (1..64; 1 keeps only the newest).
  // False, with the length unchanged, outside that or without the memory.
  virtual bool SetQueueLength(int frames) = 0;
  virtual int QueueLength() const = 0;
  // The frame callback (see capture::FrameCallback): false when its thread
  // cannot be started. The removal does not wait for a call under way; its
  // result does, once the caller has left the library.
  virtual bool SetFrameCallback(const capture::CallbackTarget& target) = 0;
  virtual capture::FrameCallback::Removal ClearFrameCallback() = 0;

 protected:
  FrameStream() = default;
  FrameStream(const FrameStream&) = default;
  FrameStream& operator=(const FrameStream&) = default;
};

}  // namespace lv
