// The extension unit of the seam over uvcvideo's control query, with the
// query replaced by a unit that records what it is asked.
#include "linux_platform/extension_unit.h"

#include <gtest/gtest.h>
#include <linux/usb/video.h>

#include <cerrno>
#include <map>
#include <vector>

#include "platform/ks.h"
#include "system/object_runtime.h"

namespace lv::platform::linuxos {
namespace {

// A unit whose controls have fixed lengths; it keeps the last block set
// per selector and answers a get with it.
struct FakeUnit {
  std::map<uint8_t, uint16_t> lengths = {{1, 1}, {2, 4}, {5, 255}};
  std::map<uint8_t, std::vector<uint8_t>> blocks;
  int lengthQueries = 0;
  std::vector<std::pair<uint8_t, uint16_t>> sizes;  // selector and size of every set and get

  UnitQuery Query() {
    return [this](uint8_t unit, uint8_t selector, uint8_t query, uint8_t* data, uint16_t size) {
      if (unit != 3) return -ENOENT;
      auto length = lengths.find(selector);
      if (length == lengths.end()) return -ENOENT;
      switch (query) {
        case UVC_GET_LEN:
          ++lengthQueries;
          if (size != 2) return -EINVAL;
          data[0] = static_cast<uint8_t>(length->second);
          data[1] = static_cast<uint8_t>(length->second >> 8);
          return 0;
        case UVC_SET_CUR:
          sizes.emplace_back(selector, size);
          if (size != length->second) return -EINVAL;  // uvcvideo takes the control's length only
          blocks[selector].assign(data, data + size);
          return 0;
        case UVC_GET_CUR: {
          sizes.emplace_back(selector, size);
          if (size != length->second) return -EINVAL;
          std::vector<uint8_t>& b = blocks[selector];
          b.resize(size, 0);
          std::copy(b.begin(), b.end(), data);
          return 0;
        }
        default:
          return -EINVAL;
      }
    };
  }
};

UvcFunction RigFunction(const Guid& unitGuid = kIidExtensionUnitNode) {
  UvcFunction f;
  f.entities = {{UvcEntityKind::kCameraTerminal, 1, 0x0201, {}, 0},
                {UvcEntityKind::kProcessingUnit, 4, 0, {}, 0},
                {UvcEntityKind::kExtensionUnit, 3, 0, unitGuid, 5},
                {UvcEntityKind::kOutputTerminal, 2, 0x0101, {}, 0}};
  return f;
}

// Catches requests framed to what the library sends rather than to the
// control, lengths asked again and again, and gets that hand back more or
// less than asked: sets are padded with zeros to the control's length,
// gets take the whole control and return its first bytes, each length is
// asked once, and a request longer than its control is refused unsent.
TEST(ExtensionUnitAccess, RequestsAreFramedToTheControlsLength) {
  FakeUnit fake;
  ExtensionUnitAccess unit("/dev/video0", 3, fake.Query());
  const uint8_t command[5] = {0xBA, 2, 1, 0x43, 12};
  ASSERT_EQ(unit.Set(5, command, sizeof command), 0);
  std::vector<uint8_t> expected(255, 0);
  std::copy(command, command + 5, expected.begin());
  EXPECT_EQ(fake.blocks[5], expected);
  fake.blocks[2] = {0x11, 0x22, 0x33, 0x44};
  uint8_t answer[2] = {};
  ASSERT_EQ(unit.Get(2, answer, 2), 0);
  EXPECT_EQ(answer[0], 0x11);
  EXPECT_EQ(answer[1], 0x22);
  ASSERT_EQ(unit.Set(5, command, 3), 0);
  ASSERT_EQ(unit.Get(2, answer, 1), 0);
  EXPECT_EQ(fake.lengthQueries, 2) << "a control's length asked more than once";
  const std::vector<std::pair<uint8_t, uint16_t>> sizes = {{5, 255}, {2, 4}, {5, 255}, {2, 4}};
  EXPECT_EQ(fake.sizes, sizes);

  uint8_t tooLong[5] = {};
  EXPECT_EQ(unit.Set(2, tooLong, 5), -EMSGSIZE);
  EXPECT_EQ(unit.Get(1, tooLong, 2), -EMSGSIZE);
  EXPECT_EQ(fake.sizes.size(), 4u) << "a request too long for its control was sent";
  // A control the unit does not have, and a unit that is not there.
  EXPECT_NE(unit.Set(4, command, 1), 0);
  ExtensionUnitAccess missing("/dev/video0", 7, fake.Query());
  EXPECT_EQ(missing.Length(1), 0);
}

// Catches a topology the library's walk would not accept or that offers
// another vendor's unit as the bridge's: the rig's function is four nodes
// with the extension unit third and device-specific; only the bridge
// maker's unit opens a node instance; a control object made while one is
// open reaches the unit (and keeps it after the instance is released), one
// made with none probes 0, and a closed one refuses every request.
TEST(ExtensionUnitTopology, TheBridgesUnitIsReachedThroughItsNode) {
  system::ObjectRuntime runtime;
  OpenUnits units;
  RegisterExtensionControl(runtime, units);
  FakeUnit fake;
  ComPtr<IKsTopologyInfo> topology;
  ASSERT_EQ(MakeTopologyWith("/dev/video0", RigFunction(), fake.Query(), &units,
                             IKsTopologyInfo::kIid, topology.ReceiveVoid()),
            S_OK);
  uint32_t nodes = 0;
  ASSERT_EQ(topology->GetNumNodes(&nodes), S_OK);
  EXPECT_EQ(nodes, 4u);
  Guid type;
  for (uint32_t n = 0; n < nodes; ++n) {
    ASSERT_EQ(topology->GetNodeType(n, &type), S_OK);
    EXPECT_EQ(type == kNodeTypeDeviceSpecific, n == 2) << n;
  }
  EXPECT_EQ(topology->GetNodeType(4, &type), E_INVALIDARG);
  ComPtr<IUnknown> node;
  EXPECT_EQ(topology->CreateNodeInstance(1, kIidExtensionUnitNode, node.ReceiveVoid()),
            E_NOINTERFACE);
  EXPECT_EQ(topology->CreateNodeInstance(2, IUnknown::kIid, node.ReceiveVoid()), E_NOINTERFACE);

  const auto makeControl = [&](ComPtr<IExtensionControl>* control) {
    return runtime.CreateInstance(kClsidExtensionControl, nullptr, kContextInprocServer,
                                  IExtensionControl::kIid, control->ReceiveVoid());
  };
  ComPtr<IExtensionControl> control;
  ASSERT_EQ(topology->CreateNodeInstance(2, kIidExtensionUnitNode, node.ReceiveVoid()), S_OK);
  ASSERT_EQ(makeControl(&control), S_OK);
  node.Reset();
  int32_t probe = 0;
  ASSERT_EQ(control->Probe(&probe), S_OK);
  EXPECT_EQ(probe, 1);
  uint8_t begin = 5;
  EXPECT_EQ(control->SetControl(1, 1, &begin), S_OK);
  EXPECT_EQ(fake.blocks[1], std::vector<uint8_t>{5});
  EXPECT_EQ(control->SetControl(256, 1, &begin), E_FAIL);
  control->Close();
  EXPECT_EQ(control->SetControl(1, 1, &begin), E_FAIL);
  EXPECT_EQ(control->Probe(&probe), S_OK);
  EXPECT_EQ(probe, 0);

  ComPtr<IExtensionControl> unbound;
  ASSERT_EQ(makeControl(&unbound), S_OK);
  ASSERT_EQ(unbound->Probe(&probe), S_OK);
  EXPECT_EQ(probe, 0) << "a control object reached a unit whose node instance is gone";

  ComPtr<IKsTopologyInfo> foreign;
  ASSERT_EQ(
      MakeTopologyWith("/dev/video0", RigFunction(MakeGuid(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)),
                       fake.Query(), &units, IKsTopologyInfo::kIid, foreign.ReceiveVoid()),
      S_OK);
  ASSERT_EQ(foreign->GetNodeType(2, &type), S_OK);
  EXPECT_EQ(type, kNodeTypeDeviceSpecific);
  EXPECT_EQ(foreign->CreateNodeInstance(2, kIidExtensionUnitNode, node.ReceiveVoid()),
            E_NOINTERFACE);
}

}  // namespace
}  // namespace lv::platform::linuxos
