// The units and terminals read from a device's raw descriptors: the rig's
// as recorded, and damaged copies of it.
#include "linux_platform/uvc_descriptors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/ks.h"

namespace lv::platform::linuxos {
namespace {

std::vector<uint8_t> RigDescriptors() {
  std::ifstream in(
      std::string(LUMENVISTA_SOURCE_DIR) +
          "/tests/data/linux/sysfs-rig/devices/platform/vhci_hcd.0/usb1/1-1/descriptors",
      std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Where a descriptor of the video control interface begins: the first one
// of that subtype.
size_t Find(const std::vector<uint8_t>& d, uint8_t subtype) {
  for (size_t at = 18; at + 2 < d.size() && d[at] >= 2; at += d[at]) {
    if (d[at + 1] == 0x24 && d[at + 2] == subtype) return at;
  }
  return 0;
}

std::vector<UvcEntityKind> Kinds(const std::vector<UvcFunction>& functions) {
  std::vector<UvcEntityKind> kinds;
  for (const UvcFunction& f : functions) {
    for (const UvcEntity& e : f.entities) kinds.push_back(e.kind);
  }
  return kinds;
}

// Catches entities missed, misread or taken from the streaming interface:
// the rig's function is its camera terminal, processing unit, the bridge
// maker's extension unit with five controls, and its output terminal, in
// descriptor order, on interface 0.
TEST(UvcDescriptors, TheRigsFunctionHasItsFourEntities) {
  const std::vector<UvcFunction> functions = ParseUvcFunctions(RigDescriptors(), 1);
  ASSERT_EQ(functions.size(), 1u);
  EXPECT_EQ(functions[0].interfaceNumber, 0);
  const std::vector<UvcEntity>& e = functions[0].entities;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].kind, UvcEntityKind::kCameraTerminal);
  EXPECT_EQ(e[0].id, 1);
  EXPECT_EQ(e[1].kind, UvcEntityKind::kProcessingUnit);
  EXPECT_EQ(e[1].id, 4);
  EXPECT_EQ(e[2].kind, UvcEntityKind::kExtensionUnit);
  EXPECT_EQ(e[2].id, 3);
  EXPECT_EQ(e[2].guid, kIidExtensionUnitNode);
  EXPECT_EQ(e[2].controls, 5);
  EXPECT_EQ(e[3].kind, UvcEntityKind::kOutputTerminal);
  EXPECT_EQ(e[3].terminalType, 0x0101);
  // The configuration asked for is the only one read.
  EXPECT_TRUE(ParseUvcFunctions(RigDescriptors(), 2).empty());
  EXPECT_EQ(ParseUvcFunctions(RigDescriptors(), 0).size(), 1u);
}

// Catches a parser that reads past a descriptor or the block: an entity
// whose own count fields claim more than its length is left out; a
// length of 0 ends the walk with what came before; every cut of the block
// (a length past its end) reads only what is whole (a sanitizer sees the
// rest).
TEST(UvcDescriptors, DamagedDescriptorsAreLeftOutNotOverread) {
  const std::vector<uint8_t> rig = RigDescriptors();
  const size_t xu = Find(rig, 0x06);
  const size_t pu = Find(rig, 0x05);
  ASSERT_NE(xu, 0u);
  ASSERT_NE(pu, 0u);
  using K = UvcEntityKind;
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    std::vector<K> kinds;
  };
  const std::vector<K> all = {K::kCameraTerminal, K::kProcessingUnit, K::kExtensionUnit,
                              K::kOutputTerminal};
  const Case cases[] = {
      {"extension unit with more pins than bytes",
       xu + 21,
       9,
       {K::kCameraTerminal, K::kProcessingUnit, K::kOutputTerminal}},
      {"extension unit with a longer control bitmap",
       xu + 23,
       2,
       {K::kCameraTerminal, K::kProcessingUnit, K::kOutputTerminal}},
      {"processing unit with a longer control bitmap",
       pu + 7,
       200,
       {K::kCameraTerminal, K::kExtensionUnit, K::kOutputTerminal}},
      {"a length of zero", xu, 0, {K::kCameraTerminal, K::kProcessingUnit}},
      {"an unknown subtype",
       xu + 2,
       0x7F,
       {K::kCameraTerminal, K::kProcessingUnit, K::kOutputTerminal}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> d = rig;
    d[c.at] = c.value;
    EXPECT_EQ(Kinds(ParseUvcFunctions(d)), c.kinds);
  }
  for (size_t cut = 0; cut <= rig.size(); ++cut) {
    const std::vector<uint8_t> d(rig.begin(), rig.begin() + static_cast<long>(cut));
    const std::vector<K> kinds = Kinds(ParseUvcFunctions(d));
    ASSERT_LE(kinds.size(), all.size());
    EXPECT_TRUE(std::equal(kinds.begin(), kinds.end(), all.begin())) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace lv::platform::linuxos
