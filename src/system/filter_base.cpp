/*
 * Connects filters' pins and carries samples and end-of-stream from one pin to its peer. Connect,
 * called on the output pin, gathers candidate types and offers them in turn to the input pin's
 * ReceiveConnection; on agreement both ends store the peer and type and run their Connected hook.
 * Deliver and DeliverEndOfStream then call straight into the stored peer. The peer and type are
 * guarded by mutex_, which is released before the hooks run or data is passed on. Connecting needs
 * both filters stopped, disconnecting the pin's own.
 */
#include "system/filter_base.h"

#include "system/instruments.h"

namespace lv::system {

using namespace lv::platform;

namespace {
// Answers QueryInterface with the pin itself, so the components can tell
// their own pins from foreign ones.
constexpr Guid kIidSimPin =
    MakeGuid(0x4C565049, 0x4E00, 0x4C56, 0x80, 0x00, 0x53, 0x49, 0x4D, 0x50, 0x49, 0x4E);
}  // namespace

Pin::Pin(IGraphFilter* owner, std::u16string name, PinDirection direction, const Guid& category)
    : owner_(owner), name_(std::move(name)), direction_(direction), category_(category) {}

Pin::~Pin() = default;

HRESULT Pin::QueryInterface(const Guid& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid == IUnknown::kIid || iid == IPin::kIid || iid == IGraphPin::kIid || iid == kIidSimPin) {
    *object = static_cast<IGraphPin*>(this);
  } else {
    *object = QueryExtra(iid);
    if (*object == nullptr) return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// A pin has no count of its own: a reference to it is one to its filter, so holding a pin keeps
// the filter alive.
uint32_t Pin::AddRef() {
  return owner_->AddRef();
}
uint32_t Pin::Release() {
  return owner_->Release();
}

Pin* Pin::From(IPin* pin) {
  if (pin == nullptr) return nullptr;
  void* self = nullptr;
  if (Failed(pin->QueryInterface(kIidSimPin, &self)) || self == nullptr) return nullptr;
  pin->Release();  // the caller holds the pin already
  // QueryInterface stored an IGraphPin pointer in the void*, so the cast must go back through
  // IGraphPin before reaching Pin; a direct cast could give a wrong address.
  return static_cast<Pin*>(static_cast<IGraphPin*>(self));
}

bool Pin::OwnerStopped() const {
  // Starting at kStopped means that a GetState which fails without writing counts as stopped.
  FilterState state = FilterState::kStopped;
  (void)owner_->GetState(&state);
  return state == FilterState::kStopped;
}

bool Pin::IsConnected() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(peer_);
}

MediaType Pin::ConnectionType() const {
  std::lock_guard lock(mutex_);
  return type_;
}

std::string Pin::Label() const {
  std::u16string filter;
  (void)owner_->QueryName(&filter);
  return Narrow16(filter) + ":" + Narrow16(name_);
}

HRESULT Pin::Connect(IPin* receiver, const MediaType* type) {
  if (receiver == nullptr) return E_POINTER;
  if (direction_ != PinDirection::kOutput) return VFW_E_INVALID_DIRECTION;
  PinDirection other = PinDirection::kOutput;
  if (Failed(receiver->QueryDirection(&other)) || other != PinDirection::kInput) {
    return VFW_E_INVALID_DIRECTION;
  }
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (!OwnerStopped()) return VFW_E_NOT_STOPPED;

  std::vector<MediaType> candidates;
  // Only a type with major type, subtype and format skips the offered list. With the subtype left
  // null, for example, it acts as a filter over Offered() instead.
  const bool complete = type != nullptr && type->majorType != kNullGuid &&
                        type->subType != kNullGuid && type->format.has_value();
  if (complete) {
    if (Accepts(*type)) candidates.push_back(*type);
  } else {
    for (const MediaType& offered : Offered()) {
      if (type == nullptr || TypeMatches(offered, *type)) candidates.push_back(offered);
    }
  }
  Pin* const peerPin = From(receiver);
  if (peerPin == nullptr) return VFW_E_NO_ACCEPTABLE_TYPES;
  for (const MediaType& candidate : candidates) {
    // The receiver commits first, so a refusal leaves this pin's own fields untouched and the next
    // candidate can be tried.
    if (peerPin->ReceiveConnection(this, candidate) != S_OK) continue;
    {
      std::lock_guard lock(mutex_);
      // Each end holds a reference to the other, so two connected filters keep each other alive
      // until disconnected.
      peer_ = ComPtr<IPin>::Share(receiver);
      peerSim_ = peerPin;
      type_ = candidate;
    }
    Connected(candidate);
    Record("graph.connect " + Label() + " -> " + peerPin->Label() + " " +
           SubtypeName(candidate.subType) + " " +
           (candidate.format ? std::to_string(candidate.format->bitmap.width) + "x" +
                                   std::to_string(candidate.format->bitmap.height)
                             : std::string("-")));
    return S_OK;
  }
  return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT Pin::ReceiveConnection(IPin* connector, const MediaType& type) {
  if (connector == nullptr) return E_POINTER;
  if (direction_ != PinDirection::kInput) return VFW_E_INVALID_DIRECTION;
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (!OwnerStopped()) return VFW_E_NOT_STOPPED;
  if (!Accepts(type)) return VFW_E_TYPE_NOT_ACCEPTED;
  {
    std::lock_guard lock(mutex_);
    peer_ = ComPtr<IPin>::Share(connector);
    peerSim_ = From(connector);
    type_ = type;
  }
  Connected(type);
  return S_OK;
}

HRESULT Pin::Disconnect() {
  if (!OwnerStopped()) return VFW_E_NOT_STOPPED;
  ComPtr<IPin> old;
  {
    std::lock_guard lock(mutex_);
    if (!peer_) return S_FALSE;
    // Moved out so that the reference drops at return, after the lock is released; that may be the
    // last one on the peer's filter.
    old = std::move(peer_);
    peerSim_ = nullptr;
    type_ = MediaType{};
  }
  Disconnected();
  Record("graph.disconnect " + Label());
  return S_OK;
}

HRESULT Pin::ConnectedTo(IPin** peer) {
  if (peer == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  if (!peer_) {
    *peer = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  *peer = ComPtr<IPin>(peer_).Detach();
  return S_OK;
}

HRESULT Pin::QueryDirection(PinDirection* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT Pin::QueryOwner(IBaseFilter** owner) {
  if (owner == nullptr) return E_POINTER;
  owner_->AddRef();
  *owner = owner_;
  return S_OK;
}

HRESULT Pin::QueryCategory(const Guid& category) {
  // A pin made with the null category matches nothing, not even a query for kNullGuid.
  return category_ != kNullGuid && category == category_ ? S_OK : S_FALSE;
}

HRESULT Pin::QueryAccept(const MediaType& type) {
  return Accepts(type) ? S_OK : S_FALSE;
}

HRESULT Pin::Deliver(const VideoSample& sample) {
  ComPtr<IPin> keep;
  Pin* peer = nullptr;
  {
    std::lock_guard lock(mutex_);
    // The copy keeps the peer's filter alive through Receive even if another thread disconnects
    // meanwhile; peerSim_ is a plain pointer and holds no reference.
    keep = peer_;
    peer = peerSim_;
  }
  if (peer == nullptr) return S_FALSE;
  return peer->Receive(sample);
}

HRESULT Pin::Receive(const VideoSample& sample) {
  (void)sample;
  return E_NOTIMPL;
}

HRESULT Pin::DeliverEndOfStream(int error) {
  ComPtr<IPin> keep;
  Pin* peer = nullptr;
  {
    std::lock_guard lock(mutex_);
    keep = peer_;
    peer = peerSim_;
  }
  // Without a peer the end-of-stream is dropped and S_FALSE returned, which is not a failure code.
  if (peer == nullptr) return S_FALSE;
  return peer->EndOfStream(error);
}

HRESULT Pin::EndOfStream(int error) {
  (void)error;
  return S_OK;
}

// The copy adds a reference for the caller to release, while pins_ keeps its own.
HRESULT PinList::Next(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  *pin = nullptr;
  if (next_ >= pins_.size()) return S_FALSE;
  *pin = ComPtr<IPin>(pins_[next_++]).Detach();
  return S_OK;
}

}  // namespace lv::system
