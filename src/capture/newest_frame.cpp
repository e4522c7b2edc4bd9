#include "capture/newest_frame.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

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
  const uint32_t step = next - previous;
  return step == 0 || step >= 0x80000000u ? 0 : step - 1;
}

}  // namespace

HRESULT NewestFrame::Deliver(const uint8_t* bytes, size_t length) {
  platform::FrameFacts facts;
  {
    std::lock_guard lock(mutex_);
    facts.sequence = ++ownSequence_;
    facts.subtype = format_.subtype;
  }
  facts.timestampNs = NowNs();
  return Deliver(facts, bytes, length);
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
    if (counting_) lost_ += gap;
    if (facts.damaged) {
      if (counting_) ++lost_;
      return platform::S_OK;
    }
    if (latest_.size() < length) {
      try {
        latest_.resize(length);
      } catch (const std::bad_alloc&) {
        if (counting_) ++lost_;
        return platform::E_OUTOFMEMORY;
      }
    }
    // The frame waiting is replaced before anyone took it.
    if (counting_ && newFrame_ != 0 && latestLength_ != 0) ++lost_;
    if (length != 0) std::memcpy(latest_.data(), bytes, length);
    latestLength_ = length;
    latestFacts_ = facts;
    ++generation_;
    newFrame_ = 1;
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
  std::lock_guard lock(mutex_);
  format_ = format;
}

void NewestFrame::SetSubtype(const Guid& subtype) {
  std::lock_guard lock(mutex_);
  format_.subtype = subtype;
}

void NewestFrame::StopDelivery() {
  std::lock_guard lock(mutex_);
  latestLength_ = 0;
  delivery_ = 0;
}

void NewestFrame::StartDelivery() {
  std::lock_guard lock(mutex_);
  takenValid_ = false;
  delivery_ = 1;
  haveSequence_ = false;
  counting_ = false;
  lost_ = 0;
}

void NewestFrame::BeginStream() {
  std::lock_guard lock(mutex_);
  takenValid_ = false;
  haveSequence_ = false;
  counting_ = false;
  lost_ = 0;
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
  return newFrame_ != 0 && latestLength_ != 0;
}

NewestFrame::Take NewestFrame::TakeNewest(size_t capacity,
                                          size_t (*outputBytes)(const FrameFormat&),
                                          TakenFrame* frame) {
  std::lock_guard lock(mutex_);
  if (latestLength_ == 0 || newFrame_ == 0) return Take::kNothing;
  if (outputBytes(format_) > capacity) return Take::kDoesNotFit;
  std::swap(latest_, taken_);
  frame->format = format_;
  frame->bytes = taken_.data();
  frame->length = latestLength_;
  takenLength_ = latestLength_;
  takenValid_ = true;
  frame->facts = latestFacts_;
  frame->facts.dropped = counting_ ? lost_ : 0;
  counting_ = true;
  lost_ = 0;
  latestLength_ = 0;
  newFrame_ = 0;
  return Take::kTaken;
}

void NewestFrame::NoteNotConverted(const FrameFacts& facts) {
  std::lock_guard lock(mutex_);
  lost_ += facts.dropped + 1;
  takenValid_ = false;
}

NewestFrame::Take NewestFrame::CopyTaken(uint8_t* destination, size_t capacity, size_t* length) {
  // The bytes are the grab's; only the flag is shared with the streaming
  // side, so the copy does not hold up a delivery.
  std::lock_guard grab(grabMutex_);
  {
    std::lock_guard lock(mutex_);
    if (!takenValid_) return Take::kNothing;
  }
  *length = takenLength_;
  if (destination == nullptr || takenLength_ > capacity) return Take::kDoesNotFit;
  if (takenLength_ != 0) std::memcpy(destination, taken_.data(), takenLength_);
  return Take::kTaken;
}

NewestFrame::Wait NewestFrame::WaitForFrame(std::chrono::steady_clock::time_point deadline,
                                            uint64_t* seen) {
  std::unique_lock lock(mutex_);
  const uint64_t after = *seen;
  const auto ready = [&] {
    return interrupted_ || ended_ != 0 ||
           (newFrame_ != 0 && latestLength_ != 0 && generation_ != after);
  };
  // A deadline already past is not slept on: the system would still arm a
  // timer and return late by its slack (tens of microseconds).
  if (!ready() && std::chrono::steady_clock::now() >= deadline) return Wait::kTimedOut;
  if (!arrived_.wait_until(lock, deadline, ready)) return Wait::kTimedOut;
  // A frame already there is taken rather than left to the change.
  if (newFrame_ != 0 && latestLength_ != 0 && generation_ != after) {
    *seen = generation_;
    return Wait::kFrame;
  }
  return interrupted_ ? Wait::kInterrupted : Wait::kEnded;
}

void NewestFrame::InterruptWaits(bool on) {
  {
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
