#include "capture/newest_frame.h"

#include <cstring>
#include <new>
#include <utility>

namespace lv::capture {

NewestFrame& NewestFrame::Instance() {
  static NewestFrame record;
  return record;
}

HRESULT NewestFrame::Deliver(const uint8_t* bytes, size_t length) {
  std::lock_guard lock(mutex_);
  // The flag is read under the same lock StopDelivery takes: a frame that
  // started arriving before a resolution change cannot land after it.
  if (delivery_ != 1) {
    delivery_ = 0;
    return platform::S_OK;
  }
  if (latest_.size() < length) {
    try {
      latest_.resize(length);
    } catch (const std::bad_alloc&) {
      return platform::E_OUTOFMEMORY;
    }
  }
  if (length != 0) std::memcpy(latest_.data(), bytes, length);
  latestLength_ = length;
  newFrame_ = 1;
  return platform::S_FALSE;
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
  delivery_ = 1;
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
  latestLength_ = 0;
  newFrame_ = 0;
  return Take::kTaken;
}

void NewestFrame::Reset() {
  std::scoped_lock lock(grabMutex_, mutex_);
  format_ = FrameFormat{};
  latest_ = {};
  taken_ = {};
  latestLength_ = 0;
  newFrame_ = 0;
  delivery_ = 1;
}

namespace {

class Callback final : public platform::ISampleGrabberCB {
 public:
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (object == nullptr) return platform::E_POINTER;
    if (iid == platform::ISampleGrabberCB::kIid || iid == platform::IUnknown::kIid) {
      *object = static_cast<platform::ISampleGrabberCB*>(this);
      return platform::S_OK;
    }
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  // The object lives as long as the process; counting would mean nothing.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  HRESULT SampleCB(double sampleTime, platform::IMediaSample* sample) override {
    (void)sampleTime;
    (void)sample;
    return platform::S_OK;
  }

  HRESULT BufferCB(double sampleTime, uint8_t* buffer, int32_t length) override {
    (void)sampleTime;
    if (buffer == nullptr) return platform::E_POINTER;
    if (length < 0) return platform::E_INVALIDARG;
    return NewestFrame::Instance().Deliver(buffer, static_cast<size_t>(length));
  }
};

}  // namespace

platform::ISampleGrabberCB* FrameGrabberCallback() {
  static Callback callback;
  return &callback;
}

}  // namespace lv::capture
