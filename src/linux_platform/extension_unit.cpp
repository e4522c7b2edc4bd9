/*
 * Presents the entities of a camera's video function as a COM node topology and carries control
 * requests to one of its extension units. Creating a node instance enters the unit's access object
 * in a shared table of open units, and a control object made afterwards takes the newest entry, so
 * the node must be opened before the control. Gets and sets then run through the access object,
 * which learns a control's length before moving any data, and end in uvcvideo's control query on
 * the capture node.
 */
#include "linux_platform/extension_unit.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "linux_platform/capture_node.h"
#include "linux_platform/ioctl.h"
#include "platform/ks.h"
#include "system/com_object.h"

namespace lv::platform::linuxos {
namespace {

using system::ComObject;
using system::Make;

constexpr Guid kNodeCameraTerminal =
    MakeGuid(0xDFF229E1, 0xF70F, 0x11D0, 0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
constexpr Guid kNodeSelector =
    MakeGuid(0xDFF229E3, 0xF70F, 0x11D0, 0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
constexpr Guid kNodeStreaming =
    MakeGuid(0xDFF229E4, 0xF70F, 0x11D0, 0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
constexpr Guid kNodeProcessing =
    MakeGuid(0xDFF229E5, 0xF70F, 0x11D0, 0xB9, 0x17, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);

// Every extension unit is a device-specific node; the other entities have
// the node types of their kinds, and those without one a null type.
Guid NodeType(const UvcEntity& e) {
  switch (e.kind) {
    case UvcEntityKind::kCameraTerminal:
      return kNodeCameraTerminal;
    case UvcEntityKind::kOutputTerminal:
      return kNodeStreaming;
    case UvcEntityKind::kSelectorUnit:
      return kNodeSelector;
    case UvcEntityKind::kProcessingUnit:
      return kNodeProcessing;
    case UvcEntityKind::kExtensionUnit:
      return kNodeTypeDeviceSpecific;
    case UvcEntityKind::kInputTerminal:
    case UvcEntityKind::kEncodingUnit:
      break;
  }
  return kNullGuid;
}

// Adds no methods to IUnknown: a client can only hold and release it, and holding it is what keeps
// the unit listed as open.
class IExtensionUnitNode : public IUnknown {
 public:
  static constexpr Guid kIid = kIidExtensionUnitNode;
};

// Its lifetime is the unit's entry in the table: the constructor adds it and the destructor takes
// it out.
class UnitNode final : public ComObject<IExtensionUnitNode> {
 public:
  UnitNode(OpenUnits* units, std::shared_ptr<ExtensionUnitAccess> unit) : units_(units) {
    if (units_ == nullptr) return;
    std::lock_guard lock(units_->mutex);
    units_->open.emplace_back(this, std::move(unit));
  }

 protected:
  ~UnitNode() override {
    if (units_ == nullptr) return;
    std::lock_guard lock(units_->mutex);
    // The entry is found by this object's address, so nodes may be released in any order. With A
    // and then B open, releasing B makes A the newest again, while releasing A leaves B in place.
    std::erase_if(units_->open, [this](const auto& entry) { return entry.first == this; });
  }

 private:
  OpenUnits* const units_;
};

// Node numbers here are positions in the function's entity list, not the ids the device gives its
// units; only CreateNodeInstance turns one into the other.
class Topology final : public ComObject<IKsTopologyInfo> {
 public:
  Topology(std::string node, UvcFunction function, UnitQuery query, OpenUnits* units)
      : node_(std::move(node)),
        function_(std::move(function)),
        query_(std::move(query)),
        units_(units) {}

  HRESULT GetNumNodes(uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<uint32_t>(function_.entities.size());
    return S_OK;
  }

  HRESULT GetNodeType(uint32_t node, Guid* type) override {
    if (type == nullptr) return E_POINTER;
    if (node >= function_.entities.size()) return E_INVALIDARG;
    *type = NodeType(function_.entities[node]);
    return S_OK;
  }

  HRESULT CreateNodeInstance(uint32_t node, const Guid& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (node >= function_.entities.size()) return E_INVALIDARG;
    const UvcEntity& e = function_.entities[node];
    // Only the bridge maker's unit has the node interface of its component.
    if (e.kind != UvcEntityKind::kExtensionUnit || e.guid != kIidExtensionUnitNode ||
        iid != kIidExtensionUnitNode) {
      // Other extension units still report the device-specific node type, but opening them ends
      // here.
      return E_NOINTERFACE;
    }
    // The query is copied, so the instance works on after the topology is gone. Each instance
    // starts with its own empty cache of control lengths.
    auto unit = std::make_shared<ExtensionUnitAccess>(node_, e.id, query_);
    return Make<UnitNode>(units_, std::move(unit))->QueryInterface(iid, object);
  }

 private:
  const std::string node_;
  const UvcFunction function_;
  UnitQuery query_;
  OpenUnits* const units_;
};

// The unit is bound once, at construction. Sharing its ownership keeps it usable after its node
// instance leaves the table; with no unit, gets and sets fail and Probe gives 0.
class ExtensionControl final : public ComObject<IExtensionControl> {
 public:
  explicit ExtensionControl(std::shared_ptr<ExtensionUnitAccess> unit) : unit_(std::move(unit)) {}

  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }

  HRESULT GetControl(uint32_t selector, uint32_t length, uint8_t* buffer) override {
    if (buffer == nullptr && length != 0) return E_POINTER;
    // The selector is a single byte in the query. Without the range check the cast would turn
    // 0x101 into selector 1 and reach the wrong control.
    if (!unit_ || closed_ || selector > 0xFF) return E_FAIL;
    return Result(unit_->Get(static_cast<uint8_t>(selector), buffer, length));
  }

  HRESULT SetControl(uint32_t selector, uint32_t length, uint8_t* buffer) override {
    if (buffer == nullptr && length != 0) return E_POINTER;
    if (!unit_ || closed_ || selector > 0xFF) return E_FAIL;
    return Result(unit_->Set(static_cast<uint8_t>(selector), buffer, length));
  }

  // The unit answers when it tells the length of its framing control.
  HRESULT Probe(int32_t* result) override {
    if (result == nullptr) return E_POINTER;
    *result = unit_ && !closed_ && unit_->Length(1) != 0 ? 1 : 0;
    // A missing, closed or silent unit is a result of 0, not a failed call.
    return S_OK;
  }

  // Only marks this object: the unit stays referenced until the object is destroyed, and the table
  // of open units is unchanged.
  void Close() override { closed_ = true; }

 private:
  static HRESULT Result(int r) {
    if (r == 0) return S_OK;
    // -EMSGSIZE means the caller's length exceeds the control's, so it is told apart from failures
    // of the device.
    return r == -EMSGSIZE ? E_INVALIDARG : E_FAIL;
  }

  std::shared_ptr<ExtensionUnitAccess> unit_;
  bool closed_ = false;
};

// Copies the newest entry under the lock and builds the object outside it. An empty table still
// yields a control object, one without a unit.
HRESULT CreateControl(OpenUnits& units, const Guid& iid, void** object) {
  std::shared_ptr<ExtensionUnitAccess> unit;
  {
    std::lock_guard lock(units.mutex);
    if (!units.open.empty()) unit = units.open.back().second;
  }
  return Make<ExtensionControl>(std::move(unit))->QueryInterface(iid, object);
}

const char* QueryName(uint8_t query) {
  switch (query) {
    case UVC_SET_CUR:
      return "set control";
    case UVC_GET_CUR:
      return "get control";
    case UVC_GET_LEN:
      return "get control length";
    default:
      return "query control";
  }
}

}  // namespace

UnitQuery UvcControlQuery(std::shared_ptr<CaptureNode> node) {
  // The closure shares ownership of the node, so the descriptor outlives every copy of the query.
  return [node = std::move(node)](uint8_t unit, uint8_t selector, uint8_t query, uint8_t* data,
                                  uint16_t size) {
    uvc_xu_control_query q{};
    q.unit = unit;
    q.selector = selector;
    q.query = query;
    q.size = size;
    q.data = data;
    const int r = Ioctl(node->Fd(), UVCIOC_CTRL_QUERY, &q);
    // Success is brought down to exactly 0, because Result treats any other value as a failure.
    return r < 0 ? r : 0;
  };
}

// Asks the device once per selector and caches the answer. A failure leaves 0 in the cache, so the
// next call asks again. The mutex is held during the query and is not recursive, so callers must
// not hold it already.
uint16_t ExtensionUnitAccess::Length(uint8_t selector) {
  std::lock_guard lock(mutex_);
  if (lengths_[selector] != 0) return lengths_[selector];
  uint8_t answer[2] = {};
  const int r = query_(unit_, selector, UVC_GET_LEN, answer, sizeof answer);
  if (r < 0) {
    Trace(Failure(std::string(QueryName(UVC_GET_LEN)) + " " + std::to_string(selector) +
                      " of unit " + std::to_string(unit_),
                  node_, r));
    return 0;
  }
  // The length arrives low byte first: the bytes 0x04 0x01 give 0x0104, or 260.
  lengths_[selector] = static_cast<uint16_t>(answer[0] | answer[1] << 8);
  return lengths_[selector];
}

int ExtensionUnitAccess::Set(uint8_t selector, const uint8_t* bytes, uint32_t length) {
  const uint16_t control = Length(selector);
  if (control == 0) return -EIO;
  if (length > control) return -EMSGSIZE;
  // For an 8-byte control and 3 bytes from the caller, the block holds those 3 and five zeros; all
  // 8 are sent, since uvcvideo refuses a size other than the control's.
  std::vector<uint8_t> block(control, 0);
  if (length != 0) std::memcpy(block.data(), bytes, length);
  const int r = query_(unit_, selector, UVC_SET_CUR, block.data(), control);
  if (r < 0) {
    Trace(Failure(std::string(QueryName(UVC_SET_CUR)) + " " + std::to_string(selector) +
                      " of unit " + std::to_string(unit_),
                  node_, r));
  }
  return r;
}

int ExtensionUnitAccess::Get(uint8_t selector, uint8_t* bytes, uint32_t length) {
  const uint16_t control = Length(selector);
  if (control == 0) return -EIO;
  if (length > control) return -EMSGSIZE;
  // Reading into a block of the full length leaves the caller's buffer untouched when the query
  // fails.
  std::vector<uint8_t> block(control, 0);
  const int r = query_(unit_, selector, UVC_GET_CUR, block.data(), control);
  if (r < 0) {
    Trace(Failure(std::string(QueryName(UVC_GET_CUR)) + " " + std::to_string(selector) +
                      " of unit " + std::to_string(unit_),
                  node_, r));
    return r;
  }
  if (length != 0) std::memcpy(bytes, block.data(), length);
  return 0;
}

HRESULT MakeTopologyWith(std::string node, const UvcFunction& function, UnitQuery query,
                         OpenUnits* units, const Guid& iid, void** object) {
  return Make<Topology>(std::move(node), function, std::move(query), units)
      ->QueryInterface(iid, object);
}

HRESULT MakeTopology(std::shared_ptr<CaptureNode> node, const UvcFunction& function,
                     OpenUnits* units, const Guid& iid, void** object) {
  // The path is copied first because the node is moved away in the call below, where the order of
  // evaluating arguments is not fixed.
  std::string path = node->Path();
  return MakeTopologyWith(std::move(path), function, UvcControlQuery(std::move(node)), units, iid,
                          object);
}

void RegisterExtensionControl(system::ObjectRuntime& runtime, OpenUnits& units) {
  runtime.RegisterClass(
      kClsidExtensionControl,
      [&units](const Guid& iid, void** object) { return CreateControl(units, iid, object); },
      kContextInprocServer);
}

}  // namespace lv::platform::linuxos
