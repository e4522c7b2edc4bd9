// The camera's extension unit on Linux: the capture filter's node topology
// over the units and terminals of the device's video function, the node
// instance of the bridge maker's unit, and the control object of the seam,
// whose gets and sets are uvcvideo's control queries on the capture node.
//
// UVC gives every control one length, which the unit tells once (GET_LEN);
// the seam's callers send and ask for as many bytes as their command
// needs. A set is therefore padded with zeros to the control's length and
// a get takes the control's length and hands back the bytes asked for. A
// request longer than the control is refused.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "linux_platform/uvc_descriptors.h"
#include "platform/com.h"
#include "system/object_runtime.h"

namespace lv::platform::linuxos {

class CaptureNode;

// One query to a unit: 0 or -errno.
using UnitQuery =
    std::function<int(uint8_t unit, uint8_t selector, uint8_t query, uint8_t* data, uint16_t size)>;

// uvcvideo's control query on the node's descriptor.
UnitQuery UvcControlQuery(std::shared_ptr<CaptureNode> node);

class ExtensionUnitAccess {
 public:
  ExtensionUnitAccess(std::string node, uint8_t unit, UnitQuery query)
      : node_(std::move(node)), unit_(unit), query_(std::move(query)) {}

  // The control's length; 0 when the unit does not tell it.
  uint16_t Length(uint8_t selector);
  // 0 or -errno; -EMSGSIZE for more bytes than the control has.
  int Set(uint8_t selector, const uint8_t* bytes, uint32_t length);
  int Get(uint8_t selector, uint8_t* bytes, uint32_t length);

 private:
  const std::string node_;
  const uint8_t unit_;
  UnitQuery query_;
  std::mutex mutex_;
  std::array<uint16_t, 256> lengths_{};  // 0: not asked yet (or not told)
};

// The node instances of the bridge maker's unit now open, oldest first: a
// control object binds to the newest. One table per platform object.
struct OpenUnits {
  std::mutex mutex;
  std::vector<std::pair<const void*, std::shared_ptr<ExtensionUnitAccess>>> open;
};

// The node topology of a capture filter on `node` whose video function is
// `function`; the interface `iid` of it. Its node instances are entered in
// `units` while they live (null: nowhere), which outlives them.
HRESULT MakeTopology(std::shared_ptr<CaptureNode> node, const UvcFunction& function,
                     OpenUnits* units, const Guid& iid, void** object);
// Like MakeTopology, with the units reached through `query` (tests).
HRESULT MakeTopologyWith(std::string node, const UvcFunction& function, UnitQuery query,
                         OpenUnits* units, const Guid& iid, void** object);

// Puts the extension-control class into the class table. A control object
// made while a node instance of the bridge maker's unit is open in `units`
// reaches that unit (and keeps reaching it after the instance is
// released); one made otherwise probes 0. `units` outlives the table.
void RegisterExtensionControl(system::ObjectRuntime& runtime, OpenUnits& units);

}  // namespace lv::platform::linuxos
