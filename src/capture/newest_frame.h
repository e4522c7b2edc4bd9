// The hand-off between the video graph's streaming thread and the
// application's grab: the newest-frame record, the frame-delivery flag, and
// the sample grabber's callback object that delivers into the record.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "platform/video.h"

namespace lv::capture {

using platform::FrameFacts;
using platform::Guid;
using platform::HRESULT;

// What the frame bytes are: their subtype, the picture's size and the
// stream's frame interval (0 when the device names none).
struct FrameFormat {
  Guid subtype = platform::kSubtypeYuy2;
  int32_t width = 0;
  int32_t height = 0;
  int64_t intervalNs = 0;
};

// The frames delivered and not yet taken. The capture service holds the
// one record of the library; it outlives the capture object, so after a stop and a new start
// a grab may still take the last frame of the previous stream.
//
// The frames wait in a ring of buffers the record owns, as many as the
// queue length (1 by default: only the newest frame waits, a new one
// replaces it). A full ring drops its oldest frame for the new one. A grab
// swaps the buffer of the frame it takes with one of its own under the
// lock and converts from that after releasing it, so a grab never reads
// bytes that are being replaced and the streaming thread never waits for
// a conversion. The buffers are made as large as the stream's frames when
// the format or the queue length is set and keep their size, so nothing is
// allocated per frame.
//
// Lost frames are counted from the first frame taken after a stream starts
// (the first one reports none) and reported with the next frame taken: a
// frame waiting carries the losses between it and the frame queued before
// it, and a frame dropped from the ring counts for the one behind it. A
// waiter sleeps on a condition the streaming thread signals with each
// frame; a change of cameras interrupts every waiter until it is done.
//
// A stream that ends by itself (the device went away or failed) wakes
// every waiter, and stays ended until the next stream starts: frames that
// came before the end and were not taken yet can still be taken, then
// nothing more.
class NewestFrame {
 public:
  NewestFrame();

  static constexpr int kMaxQueueLength = 64;

  // ---- streaming thread ----
  // Frame delivery: with the delivery flag not 1, the flag becomes 0 and
  // the frame is dropped (0); otherwise the bytes join the queue, the
  // new-frame flag is raised and the result is 1. E_OUTOFMEMORY when
  // the frame cannot be held (the record is then unchanged).
  HRESULT Deliver(const uint8_t* bytes, size_t length);
  // The same with what the device knows of the frame. A frame marked as
  // damaged is counted as lost and replaces nothing.
  HRESULT Deliver(const platform::FrameFacts& facts, const uint8_t* bytes, size_t length);
  // The stream ended by itself with `error` (an errno; 0 counts as EIO).
  // Also on the caller's thread, when a stream could not be started.
  void EndStream(int error);

  // ---- caller's thread ----
  FrameFormat Format() const;
  // A new format: the buffers are grown for its frames here, not as
  // frames come. A buffer that cannot be had is grown by the first frame
  // that needs it.
  void SetFormat(const FrameFormat& format);
  void SetSubtype(const Guid& subtype);
  // How many frames may wait (1..kMaxQueueLength). The frames waiting are
  // dropped and counted for the next frame taken. False when the buffers
  // cannot be had (the length stays).
  bool SetQueueLength(int frames);
  int QueueLength() const;
  // The sensor's settings were written: frames that begin from now on
  // were taken with them.
  void NoteSensorSettings(const platform::SensorSettings& settings);
  // Forgets what was written to the sensor (its camera went).
  void ForgetSensorSettings();
  // A resolution change begins: the frames waiting are discarded and
  // delivery stops, in one step, so no frame of the old size can slip in
  // after it.
  void StopDelivery();
  // Delivery starts again: a new stream, whose sequence and lost frames
  // are counted afresh.
  void StartDelivery();
  // A new stream begins (the graph is built): counting starts afresh.
  void BeginStream();
  // The graph is about to run again: a stream that ended is forgotten, and
  // only an end that comes from here on counts.
  void ForgetStreamEnd();
  // The errno that ended the stream, or 0 while it has not ended.
  int StreamError() const;
  // Sleeps through `clock`, cut short once the stream ends.
  void SleepUnlessEnded(platform::Clock& clock, int milliseconds);
  int32_t DeliveryFlag() const;
  bool HasNewFrame() const;

  enum class Take { kNothing, kDoesNotFit, kTaken };
  // Which waiting frame a grab takes: the oldest (the extension's grabs,
  // frames in order), or the newest, dropping those before it (the Hd
  // grab, which always took the newest).
  enum class Pick { kOldest, kNewest };
  struct TakenFrame {
    FrameFormat format;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    // With the frames lost before it.
    FrameFacts facts;
  };
  // Takes a waiting frame for conversion when one is waiting and the
  // output `outputBytes(format)` reports fits `capacity` (a frame that does
  // not fit stays waiting). The taken bytes stay valid, and are read by
  // nobody else, until the next Take; callers hold GrabMutex() across
  // Take and the conversion.
  Take TakeFrame(Pick pick, size_t capacity, size_t (*outputBytes)(const FrameFormat&),
                 TakenFrame* frame);
  std::mutex& GrabMutex() { return grabMutex_; }
  // A taken frame that could not be converted: it and the frames lost
  // before it count for the next frame taken.
  void NoteNotConverted(const FrameFacts& facts);
  // A frame taken that nobody received: it and the frames lost before it
  // count for the next frame taken.
  void NoteLost(const FrameFacts& facts);
  // The bytes of the frame taken last and converted, as they were
  // delivered: copied into `destination` when `capacity` holds them, their
  // count in `length` either way. kNothing once a taken frame could not be
  // converted, or a stream has begun since.
  Take CopyTaken(uint8_t* destination, size_t capacity, size_t* length);

  enum class Wait { kFrame, kTimedOut, kInterrupted, kEnded };
  // Sleeps until a frame is waiting that arrived after the one `seen`
  // names (0: any frame waiting), until `deadline`, until waits are
  // interrupted, or until the stream has ended (kEnded once no such frame
  // waits). On kFrame, `seen` names the newest frame waiting, so that a
  // frame that stays (it did not fit) is not waited for again.
  Wait WaitForFrame(std::chrono::steady_clock::time_point deadline, uint64_t* seen);
  // While on, every wait returns kInterrupted at once.
  void InterruptWaits(bool on);

  // ---- the frame callback's thread ----
  // Sleeps until a frame waits or `stop` is raised (under this record's
  // lock, through WakeFrameWaiters). Takes the oldest frame waiting by
  // swapping its buffer with `bytes`, whose size the record keeps; false
  // on a stop.
  bool WaitAndTakeRaw(const bool& stop, std::vector<uint8_t>* bytes, size_t* length,
                      FrameFormat* format, FrameFacts* facts);
  // Runs `change` under the record's lock, then wakes every waiter.
  template <class F>
  void WakeFrameWaiters(F change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    arrived_.notify_all();
  }
  // Bytes a buffer of the current format holds.
  size_t FrameCapacity() const;

 private:
  struct Slot {
    std::vector<uint8_t> bytes;
    size_t length = 0;
    platform::FrameFacts facts;
    uint64_t generation = 0;
    uint32_t lostBefore = 0;  // between this frame and the one queued before it
  };
  Slot& SlotAt(size_t position) { return slots_[(head_ + position) % slots_.size()]; }
  // Moves the head on past the oldest slot (count_ > 0); `lost` counts for
  // the frame behind it, or the next one queued.
  void PopHead(uint32_t lost);
  // Drops the oldest frame waiting; its losses and itself count for the
  // frame behind it, or the next one queued.
  void DropOldest();
  // Takes the oldest frame waiting out of the ring (count_ > 0): its facts
  // with the losses before it, its buffer swapped with `bytes`.
  void PopOldest(std::vector<uint8_t>* bytes, size_t* length, FrameFacts* facts);
  // Empty frames at the head are nobody's; they go without a count.
  void SkipEmptyHead();
  bool FrameWaiting() const;
  void ApplySettings(platform::FrameFacts* facts) const;
  void ResetCounting();

  mutable std::mutex mutex_;
  FrameFormat format_;
  std::vector<Slot> slots_;
  size_t head_ = 0;
  size_t count_ = 0;
  int32_t delivery_ = 1;
  uint64_t generation_ = 0;   // frames accepted so far
  uint32_t ownSequence_ = 0;  // for frames that come without facts
  bool haveSequence_ = false;
  uint32_t lastSequence_ = 0;
  bool counting_ = false;  // a frame of this stream was taken
  uint32_t lost_ = 0;      // since the frame queued last
  uint32_t carried_ = 0;   // taken frames not converted, for the next frame taken
  bool interrupted_ = false;
  int ended_ = 0;  // the errno that ended the stream
  std::condition_variable arrived_;

  // The settings written to the sensor, newest last, with the time each
  // was written: a frame gets those in force as it began.
  struct Written {
    int64_t atNs = 0;
    platform::SensorSettings settings;
  };
  static constexpr size_t kSettingsHistory = 8;
  Written written_[kSettingsHistory];
  size_t writtenCount_ = 0;  // entries in use, at most kSettingsHistory
  size_t writtenNext_ = 0;   // where the next one goes
  int64_t streamStartNs_ = 0;

  bool takenValid_ = false;  // taken_ holds a frame that was converted

  std::mutex grabMutex_;
  std::vector<uint8_t> taken_;  // the grab's; guarded by grabMutex_
  size_t takenLength_ = 0;      // guarded by grabMutex_
};

// The sample grabber's callback object, which hands each frame (and the end
// of a stream) to its record. Its owner keeps it beyond every graph it is
// set in, so its reference count is fixed: AddRef reports 2 and Release 1.
class GrabberCallback final : public platform::ISampleGrabberCB,
                              public platform::ISampleGrabberFrameCB {
 public:
  explicit GrabberCallback(NewestFrame& record) : record_(record) {}

  HRESULT QueryInterface(const Guid& iid, void** object) override;
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT SampleCB(double sampleTime, platform::IMediaSample* sample) override;
  HRESULT BufferCB(double sampleTime, uint8_t* buffer, int32_t length) override;
  HRESULT FrameCB(const platform::FrameFacts& facts, uint8_t* buffer, int32_t length) override;
  HRESULT StreamEnded(int error) override;

 private:
  NewestFrame& record_;
};

}  // namespace lv::capture
