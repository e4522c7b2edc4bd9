// The sample grabber: an in-place filter that accepts only the
// media type it was given, keeps the last sample when buffering, and hands
// every sample to its callback on the streaming thread (the buffer
// callback for selector 1, the sample callback for 0) before passing it on.
// A buffer callback that takes frame facts gets them with the bytes: the
// source's, or the grabber's own count and arrival time; it also hears of
// a stream that ended by itself.
//
// Faults taken here:
//   grabber.set_media_type   SetMediaType fails (E_FAIL)
//   grabber.connected_type   GetConnectedMediaType fails (E_FAIL)
#include <chrono>
#include <cstring>

#include "system/filter_base.h"
#include "system/instruments.h"
#include "system/video_classes.h"

namespace lv::system {
namespace {

using namespace lv::platform;

// Declared ahead because both pins point back to the grabber; their methods that call it are
// defined after its class is complete.
class SampleGrabber;

class GrabberInput final : public Pin {
 public:
  GrabberInput(IGraphFilter* owner, SampleGrabber* grabber)
      : Pin(owner, u"Input", PinDirection::kInput, kNullGuid), grabber_(grabber) {}
  HRESULT Receive(const VideoSample& sample) override;
  HRESULT EndOfStream(int error) override;

 protected:
  bool Accepts(const MediaType& type) const override;

 private:
  SampleGrabber* grabber_;
};

// Tied to the input's connection: until the input is connected, this pin offers no types and
// accepts none.
class GrabberOutput final : public Pin {
 public:
  GrabberOutput(IGraphFilter* owner, SampleGrabber* grabber)
      : Pin(owner, u"Output", PinDirection::kOutput, kNullGuid), grabber_(grabber) {}

 protected:
  bool Accepts(const MediaType& type) const override;
  std::vector<MediaType> Offered() const override;

 private:
  SampleGrabber* grabber_;
};

// The sample as the sample callback sees it.
class Sample final : public ISampleData {
 public:
  explicit Sample(const VideoSample& sample) : sample_(sample) {}
  // Takes no reference, because nothing is counted here. A callback must not keep the pointer
  // after SampleCB returns.
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    const bool known =
        iid == ISampleData::kIid || iid == IMediaSample::kIid || iid == IUnknown::kIid;
    *object = known ? this : nullptr;
    return *object != nullptr ? S_OK : E_NOINTERFACE;
  }
  // Lives for one callback on the streaming thread's stack.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT GetPointer(uint8_t** buffer) override {
    if (buffer == nullptr) return E_POINTER;
    *buffer = sample_.data;
    return S_OK;
  }
  int32_t GetActualDataLength() override { return static_cast<int32_t>(sample_.length); }

 private:
  VideoSample sample_;
};

class SampleGrabber final : public Filter<ISampleKeeper> {
 public:
  SampleGrabber() {
    input_ = AddPin<GrabberInput>(this);
    output_ = AddPin<GrabberOutput>(this);
  }
  ~SampleGrabber() override {
    if (frameCallback_ != nullptr) frameCallback_->Release();
    if (callback_ != nullptr) callback_->Release();
  }

  HRESULT SetOneShot(bool oneShot) override {
    std::lock_guard lock(mutex_);
    oneShot_ = oneShot;
    return S_OK;
  }

  // The stored type is consulted when a pin is asked to accept a type; a connection already made
  // is not touched. The log line reads, for example, "grabber.media_type RGB24 640x480", with "-"
  // for the size when there is no format block.
  HRESULT SetMediaType(const MediaType& type) override {
    if (TakeFault("grabber.set_media_type")) return E_FAIL;
    {
      std::lock_guard lock(mutex_);
      accepted_ = type;
    }
    Record("grabber.media_type " + SubtypeName(type.subType) + " " +
           (type.format ? std::to_string(type.format->bitmap.width) + "x" +
                              std::to_string(type.format->bitmap.height)
                        : std::string("-")));
    return S_OK;
  }

  HRESULT GetConnectedMediaType(MediaType* type) override {
    if (type == nullptr) return E_POINTER;
    if (TakeFault("grabber.connected_type")) return E_FAIL;
    if (!input_->IsConnected()) return VFW_E_NOT_CONNECTED;
    *type = input_->ConnectionType();
    return S_OK;
  }

  HRESULT SetBufferSamples(bool buffer) override {
    std::lock_guard lock(mutex_);
    buffering_ = buffer;
    return S_OK;
  }

  // The grabber holds its own reference to the callback, plus a second one when the frame-facts
  // interface is found. A null callback clears both.
  HRESULT SetCallback(ISampleGrabberCB* callback, int32_t which) override {
    if (which != 0 && which != 1) return E_INVALIDARG;
    if (callback != nullptr) callback->AddRef();
    ISampleGrabberFrameCB* frames = nullptr;
    // Asked only for selector 1, so a callback set with selector 0 gets SampleCB even if it could
    // take frame facts.
    if (callback != nullptr && which == 1 &&
        Failed(callback->QueryInterface(ISampleGrabberFrameCB::kIid,
                                        reinterpret_cast<void**>(&frames)))) {
      frames = nullptr;
    }
    ISampleGrabberCB* old = nullptr;
    ISampleGrabberFrameCB* oldFrames = nullptr;
    {
      std::lock_guard lock(mutex_);
      old = callback_;
      oldFrames = frameCallback_;
      callback_ = callback;
      frameCallback_ = frames;
      which_ = which;
    }
    // Released after the swap and outside the lock: a last Release may run the callback's
    // destructor, which must not happen while mutex_ is held. Since the new reference was taken
    // first, setting the same callback again cannot destroy it.
    if (oldFrames != nullptr) oldFrames->Release();
    if (old != nullptr) old->Release();
    Record("grabber.callback " + std::to_string(which));
    return S_OK;
  }

  // Meant for two calls: one with a null buffer to learn the size, one to copy. A larger sample
  // may arrive in between, so the second call can still fail and the size has to be asked again.
  HRESULT GetCurrentBuffer(int32_t* size, uint8_t* buffer) override {
    if (size == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (!buffering_) return E_INVALIDARG;
    if (!haveBuffer_) return VFW_E_WRONG_STATE;
    const auto length = static_cast<int32_t>(bufferLength_);
    if (buffer == nullptr) {
      *size = length;
      return S_OK;
    }
    // On this failure *size is left as the caller passed it; for a 921600-byte frame, 921599 is
    // refused.
    if (*size < length) return E_OUTOFMEMORY;
    std::memcpy(buffer, buffer_.data(), bufferLength_);
    *size = length;
    return S_OK;
  }

  // ---- for the pins ----
  bool AcceptsType(const MediaType& type) const {
    std::lock_guard lock(mutex_);
    return TypeMatches(type, accepted_);
  }
  // For queries without a subtype. TypeMatches would refuse those whenever the accepted type names
  // a subtype, since a null subtype in the question is no wildcard there.
  bool AcceptsMajor(const Guid& major) const {
    std::lock_guard lock(mutex_);
    return accepted_.majorType == kNullGuid || accepted_.majorType == major;
  }
  bool InputType(MediaType* type) const {
    if (!input_->IsConnected()) return false;
    *type = input_->ConnectionType();
    return true;
  }

  // Runs the sample through the state check, the one-shot gate, the kept copy, the callback and
  // then the output pin. A sample refused by either of the first two is neither kept nor passed
  // on.
  HRESULT OnSample(const VideoSample& sample) {
    FilterState state = FilterState::kStopped;
    (void)GetState(&state);
    if (state != FilterState::kRunning) return VFW_E_WRONG_STATE;
    ISampleGrabberCB* callback = nullptr;
    ISampleGrabberFrameCB* frames = nullptr;
    int32_t which = 0;
    FrameFacts facts;
    // Asked before the grabber's lock: the pin takes its own.
    const Guid connected =
        sample.hasFacts && sample.facts.subtype != kNullGuid
            ? sample.facts.subtype
            : (input_->IsConnected() ? input_->ConnectionType().subType : kNullGuid);
    {
      std::lock_guard lock(mutex_);
      if (oneShot_ && shotTaken_) return S_FALSE;
      // While one-shot is off this stays false, so switching it on in mid-run still lets one
      // sample through.
      shotTaken_ = oneShot_;
      if (buffering_) {
        // The buffer grows but never shrinks, which spares an allocation per frame; bufferLength_,
        // not buffer_.size(), tells how many bytes are valid.
        if (buffer_.size() < sample.length) buffer_.resize(sample.length);
        // An empty sample may carry a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (sample.length != 0) std::memcpy(buffer_.data(), sample.data, sample.length);
        bufferLength_ = sample.length;
        haveBuffer_ = true;
      }
      callback = callback_;
      // This extra reference keeps the callback alive through the call below, even if SetCallback
      // replaces it on another thread meanwhile.
      if (callback != nullptr) callback->AddRef();
      frames = frameCallback_;
      if (frames != nullptr) {
        frames->AddRef();
        facts = FactsOf(sample, connected);
      }
      which = which_;
    }
    // The frame-facts interface takes the place of BufferCB, so one sample reaches the callback
    // once. The selector needs no check, as frames is set only for selector 1.
    if (frames != nullptr) {
      (void)frames->FrameCB(facts, sample.data, static_cast<int32_t>(sample.length));
      frames->Release();
    } else if (callback != nullptr) {
      if (which == 1) {
        (void)callback->BufferCB(sample.time, sample.data, static_cast<int32_t>(sample.length));
      } else {
        // Shares the sample's data pointer instead of copying the bytes, so what the callback
        // writes there is also what goes downstream.
        Sample wrapped(sample);
        (void)callback->SampleCB(sample.time, &wrapped);
      }
    }
    if (callback != nullptr) callback->Release();
    (void)output_->Deliver(sample);
    // Results of the callback and of the delivery are dropped, so a failure in either does not
    // reach the source.
    return S_OK;
  }

  // Whatever the grabber's state: a start that failed ends the stream
  // while the graph is still being run.
  HRESULT OnEndOfStream(int error) {
    ISampleGrabberFrameCB* frames = nullptr;
    {
      std::lock_guard lock(mutex_);
      frames = frameCallback_;
      if (frames != nullptr) frames->AddRef();
    }
    Record("grabber.end_of_stream " + std::to_string(error));
    if (frames != nullptr) {
      (void)frames->StreamEnded(error);
      frames->Release();
    }
    (void)output_->DeliverEndOfStream(error);
    return S_OK;
  }

 protected:
  HRESULT OnRun() override {
    std::lock_guard lock(mutex_);
    // Rearms one-shot mode, so one more sample can pass after a new run.
    shotTaken_ = false;
    return S_OK;
  }

 private:
  GrabberInput* input_ = nullptr;
  GrabberOutput* output_ = nullptr;
  // Guards the fields below. The two pin pointers are set in the constructor and then stay fixed,
  // so they are read without it.
  mutable std::mutex mutex_;
  MediaType accepted_;
  bool oneShot_ = false;
  bool shotTaken_ = false;
  bool buffering_ = false;
  std::vector<uint8_t> buffer_;
  size_t bufferLength_ = 0;
  // Set by the first sample kept and not cleared afterwards, so stopping the filter does not
  // forget the last sample.
  bool haveBuffer_ = false;
  // The facts of a sample: the source's, else the grabber's own count and
  // arrival time; the subtype is the connection's when the source left it
  // out. Called under the lock.
  FrameFacts FactsOf(const VideoSample& sample, const Guid& subtype) {
    FrameFacts facts = sample.hasFacts ? sample.facts : FrameFacts{};
    // Advances for samples with source facts too, but only while a frame-facts callback is set.
    // After two samples with facts, a third without them gets sequence 3.
    ++received_;
    if (!sample.hasFacts) {
      facts.sequence = received_;
      facts.timestampNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    }
    // The caller has already chosen the source's own subtype where it named one, so this overwrite
    // loses nothing.
    facts.subtype = subtype;
    return facts;
  }

  ISampleGrabberCB* callback_ = nullptr;
  // The same callback as its frame-facts interface, when it has one.
  ISampleGrabberFrameCB* frameCallback_ = nullptr;
  int32_t which_ = 0;
  uint32_t received_ = 0;
};

HRESULT GrabberInput::Receive(const VideoSample& sample) {
  return grabber_->OnSample(sample);
}

HRESULT GrabberInput::EndOfStream(int error) {
  return grabber_->OnEndOfStream(error);
}

bool GrabberInput::Accepts(const MediaType& type) const {
  if (type.subType == kNullGuid) {
    // A question about the major type only.
    return type.majorType == kMediaTypeVideo && grabber_->AcceptsMajor(type.majorType);
  }
  // A full type must carry a format block, even when the accepted type would match any size.
  return type.format.has_value() && grabber_->AcceptsType(type);
}

// The input's type serves as the pattern, because samples are passed on unconverted.
bool GrabberOutput::Accepts(const MediaType& type) const {
  MediaType input;
  return grabber_->InputType(&input) && TypeMatches(type, input);
}

std::vector<MediaType> GrabberOutput::Offered() const {
  MediaType input;
  if (!grabber_->InputType(&input)) return {};
  return {input};
}

}  // namespace

// Each call makes a new grabber with its own pins and settings.
HRESULT CreateSampleGrabber(const Guid& iid, void** object) {
  return Make<SampleGrabber>()->QueryInterface(iid, object);
}

}  // namespace lv::system
