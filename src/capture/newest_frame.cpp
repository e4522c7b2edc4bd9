#include "capture/newest_frame.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/formats.h"
#include "platform/platform.h"

namespace lv::capture {

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Frames the device skipped between two sequence numbers. A number that
// goes back (half the range or more behind) is a device that started
// counting again, not a gap.
uint32_t SequenceGap(uint32_t previous, uint32_t next) {
  // Unsigned subtraction keeps this right across wrap-around: from 0xFFFFFFFF to 1 the step is 2,
  // so one frame was skipped. From 9 back to 5 the step is 0xFFFFFFFC, which counts as a restart
  // and gives 0.
  const uint32_t step = next - previous;
  return step == 0 || step >= 0x80000000u ? 0 : step - 1;
}

}  // namespace

NewestFrame::NewestFrame() : slots_(1) {}

namespace {

// The most a frame of this format may take, for growing buffers ahead of
// the frames.
size_t FrameBytes(const FrameFormat& format) {
  const platform::Format* f = platform::FormatOfSubtype(format.subtype);
  if (f == nullptr || format.width <= 0 || format.height <= 0) return 0;
  return static_cast<size_t>(format.width) * static_cast<size_t>(format.height) *
         f->frameBytesPerPixel;
}

// Grows `bytes` to `size`; a failure leaves it for the first frame that
// needs the room.
void Grow(std::vector<uint8_t>* bytes, size_t size) {
  if (bytes->size() >= size) return;
  try {
    bytes->resize(size);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

HRESULT NewestFrame::Deliver(const uint8_t* bytes, size_t length) {
  platform::FrameFacts facts;
  {
    // The lock ends with this block because the other overload locks mutex_ again, and a
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(mutex_);
    facts.sequence = ++ownSequence_;
    facts.subtype = format_.subtype;
  }
  facts.timestampNs = NowNs();
  return Deliver(facts, bytes, length);
}

void NewestFrame::PopHead(uint32_t lost) {
  head_ = (head_ + 1) % slots_.size();
  --count_;
  if (count_ != 0) {
    SlotAt(0).lostBefore += lost;
  } else {
    lost_ += lost;
  }
}

void NewestFrame::DropOldest() {
  const Slot& oldest = SlotAt(0);
  PopHead(oldest.lostBefore + (oldest.length != 0 ? 1 : 0));
}

void NewestFrame::SkipEmptyHead() {
  // An empty frame is never handed out, and never counted as lost.
  while (count_ != 0 && SlotAt(0).length == 0) PopHead(SlotAt(0).lostBefore);
}

bool NewestFrame::FrameWaiting() const {
  for (size_t i = 0; i < count_; ++i) {
    if (slots_[(head_ + i) % slots_.size()].length != 0) return true;
  }
  return false;
}

void NewestFrame::ApplySettings(platform::FrameFacts* facts) const {
  // The frame began an interval before it was finished, and not before its
  // stream started; what was written after that came too late for it.
  const int64_t began = std::max(facts->timestampNs - format_.intervalNs, streamStartNs_);
  for (size_t i = 0; i < writtenCount_; ++i) {
    const Written& w = written_[(writtenNext_ + kSettingsHistory - 1 - i) % kSettingsHistory];
    if (w.atNs <= began) {
      facts->settings = w.settings;
      facts->settingsKnown = true;
      return;
    }
  }
}

HRESULT NewestFrame::Deliver(const platform::FrameFacts& facts, const uint8_t* bytes,
                             size_t length) {
  {
    std::lock_guard lock(mutex_);
    // The flag is read under the same lock StopDelivery takes: a frame that
    // started arriving before a resolution change cannot land after it.
    if (delivery_ != 1) {
      delivery_ = 0;
      return platform::S_OK;
    }
    const uint32_t gap = haveSequence_ ? SequenceGap(lastSequence_, facts.sequence) : 0;
    haveSequence_ = true;
    lastSequence_ = facts.sequence;
    lost_ += gap;
    if (facts.damaged) {
      ++lost_;
      return platform::S_OK;
    }
    // The slot the frame goes into: behind the others, or the oldest's
    // when the ring is full.
    Slot& target = count_ == slots_.size() ? SlotAt(0) : SlotAt(count_);
    if (target.bytes.size() < length) {
      try {
        target.bytes.resize(length);
      } catch (const std::bad_alloc&) {
        ++lost_;
        return platform::E_OUTOFMEMORY;
      }
    }
    if (count_ == slots_.size()) DropOldest();
    Slot& slot = SlotAt(count_);
    if (length != 0) std::memcpy(slot.bytes.data(), bytes, length);
    slot.length = length;
    slot.facts = facts;
    slot.facts.dropped = 0;
    ApplySettings(&slot.facts);
    slot.lostBefore = lost_;
    lost_ = 0;
    slot.generation = ++generation_;
    ++count_;
  }
  arrived_.notify_all();
  return platform::S_FALSE;
}

void NewestFrame::EndStream(int error) {
  {
    std::lock_guard lock(mutex_);
    ended_ = error != 0 ? error : EIO;
  }
  arrived_.notify_all();
}

FrameFormat NewestFrame::Format() const {
  std::lock_guard lock(mutex_);
  return format_;
}

void NewestFrame::SetFormat(const FrameFormat& format) {
  // Before the stream's frames come, so that they find room: the grab's
  // buffer too, which trades places with the ring's.
  std::scoped_lock lock(grabMutex_, mutex_);
  format_ = format;
  const size_t bytes = FrameBytes(format_);
  for (Slot& slot : slots_) Grow(&slot.bytes, bytes);
  Grow(&taken_, bytes);
}

void NewestFrame::SetSubtype(const Guid& subtype) {
  std::lock_guard lock(mutex_);
  format_.subtype = subtype;
}

size_t NewestFrame::FrameCapacity() const {
  std::lock_guard lock(mutex_);
  return FrameBytes(format_);
}

bool NewestFrame::SetQueueLength(int frames) {
  if (frames < 1 || frames > kMaxQueueLength) return false;
  const size_t bytes = FrameCapacity();
  // Made outside the lock: the streaming thread goes on meanwhile.
  std::vector<Slot> fresh;
  try {
    fresh.resize(static_cast<size_t>(frames));
    for (Slot& slot : fresh) slot.bytes.resize(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    while (count_ != 0) DropOldest();
    // A buffer already grown by a frame larger than the format's is kept.
    for (size_t i = 0; i < fresh.size() && i < slots_.size(); ++i) {
      if (slots_[i].bytes.size() > fresh[i].bytes.size()) {
        std::swap(slots_[i].bytes, fresh[i].bytes);
      }
    }
    std::swap(slots_, fresh);
    head_ = 0;
  }
  return true;  // the old buffers go here, outside the lock
}

int NewestFrame::QueueLength() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(slots_.size());
}

void NewestFrame::NoteSensorSettings(const platform::SensorSettings& settings) {
  const int64_t now = NowNs();
  std::lock_guard lock(mutex_);
  written_[writtenNext_] = Written{now, settings};
  writtenNext_ = (writtenNext_ + 1) % kSettingsHistory;
  if (writtenCount_ < kSettingsHistory) ++writtenCount_;
}

void NewestFrame::ForgetSensorSettings() {
  std::lock_guard lock(mutex_);
  writtenCount_ = 0;
  writtenNext_ = 0;
}

void NewestFrame::StopDelivery() {
  std::lock_guard lock(mutex_);
  // Frames of the old size go with their stream, uncounted: the new
  // stream counts afresh.
  count_ = 0;
  head_ = 0;
  delivery_ = 0;
}

void NewestFrame::ResetCounting() {
  streamStartNs_ = NowNs();
  haveSequence_ = false;
  counting_ = false;
  lost_ = 0;
  carried_ = 0;
  for (Slot& slot : slots_) slot.lostBefore = 0;
}

void NewestFrame::StartDelivery() {
  std::lock_guard lock(mutex_);
  takenValid_ = false;
  delivery_ = 1;
  ResetCounting();
}

void NewestFrame::BeginStream() {
  std::lock_guard lock(mutex_);
  takenValid_ = false;
  ResetCounting();
  ended_ = 0;
}

void NewestFrame::ForgetStreamEnd() {
  std::lock_guard lock(mutex_);
  ended_ = 0;
}

int NewestFrame::StreamError() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void NewestFrame::SleepUnlessEnded(platform::Clock& clock, int milliseconds) {
  std::unique_lock lock(mutex_);
  clock.SleepUnless(milliseconds, arrived_, lock, [this] { return ended_ != 0; });
}

int32_t NewestFrame::DeliveryFlag() const {
  std::lock_guard lock(mutex_);
  return delivery_;
}

bool NewestFrame::HasNewFrame() const {
  std::lock_guard lock(mutex_);
  return FrameWaiting();
}

void NewestFrame::PopOldest(std::vector<uint8_t>* bytes, size_t* length, FrameFacts* facts) {
  Slot& slot = SlotAt(0);
  std::swap(slot.bytes, *bytes);
  *length = slot.length;
  *facts = slot.facts;
  facts->dropped = counting_ ? slot.lostBefore + carried_ : 0;
  counting_ = true;
  carried_ = 0;
  slot.length = 0;
  slot.lostBefore = 0;
  head_ = (head_ + 1) % slots_.size();
  --count_;
}

NewestFrame::Take NewestFrame::TakeFrame(Pick pick, size_t capacity,
                                         size_t (*outputBytes)(const FrameFormat&),
                                         TakenFrame* frame) {
  std::lock_guard lock(mutex_);
  SkipEmptyHead();
  if (count_ == 0) return Take::kNothing;
  if (pick == Pick::kNewest) {
    // An empty frame last is no frame: the newest waits behind nothing.
    if (SlotAt(count_ - 1).length == 0) return Take::kNothing;
  }
  if (outputBytes(format_) > capacity) return Take::kDoesNotFit;
  if (pick == Pick::kNewest) {
    while (count_ > 1) DropOldest();
  }
  frame->format = format_;
  PopOldest(&taken_, &frame->length, &frame->facts);
  frame->bytes = taken_.data();
  takenLength_ = frame->length;
  takenValid_ = true;
  return Take::kTaken;
}

bool NewestFrame::WaitAndTakeRaw(const bool& stop, std::vector<uint8_t>* bytes, size_t* length,
                                 FrameFormat* format, FrameFacts* facts) {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [&] {
    SkipEmptyHead();
    return stop || count_ != 0;
  });
  if (stop) return false;
  *format = format_;
  PopOldest(bytes, length, facts);
  return true;
}

void NewestFrame::NoteNotConverted(const FrameFacts& facts) {
  std::lock_guard lock(mutex_);
  carried_ += facts.dropped + 1;
  takenValid_ = false;
}

void NewestFrame::NoteLost(const FrameFacts& facts) {
  std::lock_guard lock(mutex_);
  carried_ += facts.dropped + 1;
}

// Takes grabMutex_ itself, so a caller already holding GrabMutex() would deadlock here.
NewestFrame::Take NewestFrame::CopyTaken(uint8_t* destination, size_t capacity, size_t* length) {
  // The bytes are the grab's; only the flag is shared with the streaming
  // side, so the copy does not hold up a delivery.
  std::lock_guard grab(grabMutex_);
  {
    std::lock_guard lock(mutex_);
    if (!takenValid_) return Take::kNothing;
  }
  *length = takenLength_;
  // The length is already set at this point, so a null destination serves to ask for the size.
  if (destination == nullptr || takenLength_ > capacity) return Take::kDoesNotFit;
  if (takenLength_ != 0) std::memcpy(destination, taken_.data(), takenLength_);
  return Take::kTaken;
}

NewestFrame::Wait NewestFrame::WaitForFrame(std::chrono::steady_clock::time_point deadline,
                                            uint64_t* seen) {
  std::unique_lock lock(mutex_);
  const uint64_t after = *seen;
  const auto frame = [&] { return FrameWaiting() && generation_ != after; };
  const auto ready = [&] { return interrupted_ || ended_ != 0 || frame(); };
  // A deadline already past is not slept on: the system would still arm a
  // timer and return late by its slack (tens of microseconds).
  if (!ready() && std::chrono::steady_clock::now() >= deadline) return Wait::kTimedOut;
  if (!arrived_.wait_until(lock, deadline, ready)) return Wait::kTimedOut;
  // A frame already there is taken rather than left to the change.
  if (frame()) {
    *seen = generation_;
    return Wait::kFrame;
  }
  return interrupted_ ? Wait::kInterrupted : Wait::kEnded;
}

void NewestFrame::InterruptWaits(bool on) {
  {
    // Changing the flag under the lock keeps a waiter from missing it between its check and its
    // sleep.
    std::lock_guard lock(mutex_);
    interrupted_ = on;
  }
  arrived_.notify_all();
}

HRESULT GrabberCallback::QueryInterface(const Guid& iid, void** object) {
  if (object == nullptr) return platform::E_POINTER;
  if (iid == platform::ISampleGrabberCB::kIid || iid == platform::IUnknown::kIid) {
    *object = static_cast<platform::ISampleGrabberCB*>(this);
    return platform::S_OK;
  }
  if (iid == platform::ISampleGrabberFrameCB::kIid) {
    *object = static_cast<platform::ISampleGrabberFrameCB*>(this);
    return platform::S_OK;
  }
  *object = nullptr;
  return platform::E_NOINTERFACE;
}

HRESULT GrabberCallback::SampleCB(double sampleTime, platform::IMediaSample* sample) {
  (void)sampleTime;
  (void)sample;
  return platform::S_OK;
}

HRESULT GrabberCallback::BufferCB(double sampleTime, uint8_t* buffer, int32_t length) {
  (void)sampleTime;
  if (buffer == nullptr) return platform::E_POINTER;
  if (length < 0) return platform::E_INVALIDARG;
  return record_.Deliver(buffer, static_cast<size_t>(length));
}

HRESULT GrabberCallback::FrameCB(const platform::FrameFacts& facts, uint8_t* buffer,
                                 int32_t length) {
  if (buffer == nullptr) return platform::E_POINTER;
  if (length < 0) return platform::E_INVALIDARG;
  return record_.Deliver(facts, buffer, static_cast<size_t>(length));
}

HRESULT GrabberCallback::StreamEnded(int error) {
  record_.EndStream(error);
  return platform::S_OK;
}

}  // namespace lv::capture
