// Which control channel BridgeControl::Open settles on, and how every discovery
// step that fails moves on to the next device, node or channel.
#include <gtest/gtest.h>

#include "bridge/bridge_test_support.h"
#include "bridge/device_list.h"
#include "sim/devices/faults.h"

namespace lv::test {
namespace {

using bridge::TransportKind;
using sim::BridgeWorldOptions;
using Lines = std::vector<std::string>;

BridgeWorldOptions AllChannels() {
  BridgeWorldOptions o = sim::BridgeOptionsForChannel("hid");
  o.extensionUnit = true;
  o.captureKs = true;
  o.receiverKs = true;
  return o;
}

sim::SimHidInterface HidInterface(const std::string& name, std::vector<uint8_t> reports) {
  sim::SimHidInterface iface;
  iface.path = "\\\\?\\hid#vid_eb1a&pid_7585&" + name;
  iface.vendorId = 0xEB1A;
  iface.productId = 0x7585;
  iface.featureReports = std::move(reports);
  iface.bridge = true;
  return iface;
}

using DiscoveryTest = BridgeTest;

// Catches a wrong discovery order: with every channel offered, taking them
// away one by one walks HID, extension unit, capture, receiver.
TEST_F(DiscoveryTest, ChannelsAreTriedInOrder) {
  BridgeWorldOptions o = AllChannels();
  EXPECT_EQ(OpenWith(o), 1);
  EXPECT_EQ(Kind(), TransportKind::kHidReports);
  o.hidInterfaces.pop_back();
  EXPECT_EQ(OpenWith(o), 1);
  EXPECT_EQ(Kind(), TransportKind::kExtensionUnit);
  o.extensionUnit = false;
  EXPECT_EQ(OpenWith(o), 1);
  EXPECT_EQ(Kind(), TransportKind::kCaptureKsProperty);
  o.captureKs = false;
  EXPECT_EQ(OpenWith(o), 1);
  EXPECT_EQ(Kind(), TransportKind::kReceiverKsProperty);
  o.receiverKs = false;
  EXPECT_EQ(OpenWith(o), 0);
  EXPECT_EQ(Kind(), TransportKind::kNone);
  EXPECT_EQ(Bridge().State().open, 0);
}

// Catches a HID search that forgets a report seen on an earlier interface,
// or takes the first interface it sees one on.
TEST_F(DiscoveryTest, HidReportsSplitOverTwoInterfacesTakeTheSecond) {
  BridgeWorldOptions o;
  o.hidInterfaces = {HidInterface("first", {0x87}), HidInterface("second", {0x93})};
  sim::ConfigureBridgeWorld(o);
  sim::Log().Clear();
  ASSERT_EQ(Bridge().Open(), 1);
  EXPECT_EQ(Kind(), TransportKind::kHidReports);
  EXPECT_EQ(Events({"hid.open"}), (Lines{"hid.open " + o.hidInterfaces[0].path + " 00000000 3",
                                         "hid.open " + o.hidInterfaces[1].path + " 00000000 3",
                                         "hid.open " + o.hidInterfaces[1].path + " c0000000 3"}));
  // The descriptions are released; the read-write handle stays.
  EXPECT_EQ(Events({"hid.close"}), (Lines{"hid.close " + o.hidInterfaces[0].path,
                                          "hid.close " + o.hidInterfaces[1].path}));
  // That interface has no command report of its own, so requests fail.
  uint32_t value = 0;
  EXPECT_EQ(Bridge().ReadRegister(0x0A, 1, &value), platform::E_FAIL);
}

// Catches the diagnostic strings of HID discovery going missing or
// counting something else than the feature values.
TEST_F(DiscoveryTest, HidDiscoveryWritesTwoDebugStringsPerInterface) {
  sim::ConfigureBridgeWorld(sim::BridgeOptionsForChannel("hid"));
  sim::Log().Clear();
  ASSERT_EQ(Bridge().Open(), 1);
  EXPECT_EQ(Events({"debug"}), (Lines{"debug FillDeviceInfo numValues step1: 0",
                                      "debug FillDeviceInfo numValues step2: 0",
                                      "debug FillDeviceInfo numValues step1: 2",
                                      "debug FillDeviceInfo numValues step2: 2"}));
}

// Catches a HID discovery that skips an interface it cannot open or
// describe instead of giving up: the next channel is used.
TEST_F(DiscoveryTest, AnyHidInterfaceThatCannotBeOpenedOrDescribedFailsHid) {
  for (bool openable : {false, true}) {
    BridgeWorldOptions o = AllChannels();
    o.hidInterfaces[0].openable = openable;
    o.hidInterfaces[0].describable = false;
    EXPECT_EQ(OpenWith(o), 1);
    EXPECT_EQ(Kind(), TransportKind::kExtensionUnit) << openable;
  }
  BridgeWorldOptions o = AllChannels();
  o.hidInterfaces.back().featureReports = {0x87};
  EXPECT_EQ(OpenWith(o), 1);
  EXPECT_EQ(Kind(), TransportKind::kExtensionUnit);
}

// Catches an extension-unit attach that accepts a topology of another
// size, or a control object whose probe said no.
TEST_F(DiscoveryTest, ExtensionUnitNeedsFourNodesAndAProbeThatAnswers) {
  BridgeWorldOptions o = sim::BridgeOptionsForChannel("xu");
  o.captureKs = true;
  o.topologyNodes = 5;
  EXPECT_EQ(OpenWith(o), 1);
  EXPECT_EQ(Kind(), TransportKind::kCaptureKsProperty);
  o.topologyNodes = 4;
  o.extensionProbe = false;
  sim::ConfigureBridgeWorld(o);
  sim::Log().Clear();
  EXPECT_EQ(Bridge().Open(), 1);
  EXPECT_EQ(Kind(), TransportKind::kCaptureKsProperty);
  EXPECT_EQ(Events({"xu.probe"}), Lines{"xu.probe 0"});
}

// Catches discovery stopping at the first video device: a foreign device
// without the control interfaces comes first, the camera second.
TEST_F(DiscoveryTest, VideoDevicesWithoutTheInterfacesAreSkipped) {
  sim::Devices().Clear();
  AddForeignVideoDevice();
  AddCameraVideoDevice();
  for (const char* channel : {"xu", "ks"}) {
    EXPECT_EQ(OpenChannel(channel), 1) << channel;
    EXPECT_EQ(Kind(), std::string(channel) == "xu" ? TransportKind::kExtensionUnit
                                                   : TransportKind::kCaptureKsProperty);
  }
}

// Catches a property set taken without its probe, or a failed probe that
// leaves the kind set.
TEST_F(DiscoveryTest, FailedProbeMovesToTheNextChannel) {
  BridgeWorldOptions o;
  o.captureKs = true;
  o.receiverKs = true;
  o.captureKsProbe = false;
  EXPECT_EQ(OpenWith(o), 1);
  EXPECT_EQ(Kind(), TransportKind::kReceiverKsProperty);
  o.receiverKsProbe = false;
  EXPECT_EQ(OpenWith(o), 0);
  EXPECT_EQ(Kind(), TransportKind::kNone);
}

// Catches a closed bridge that still sends or touches the caller's byte.
TEST_F(DiscoveryTest, NoChannelLeavesTheBridgeClosedAndSensorReadsHarmless) {
  EXPECT_EQ(OpenChannel("none"), 0);
  uint8_t value = 0x5A;
  EXPECT_EQ(Bridge().SensorReadRegister(0x43, &value), 0);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(Bridge().SensorWriteRegister(0x43, 3), 0);
  EXPECT_EQ(sim::SensorRegister(0x43), 8);
  uint32_t reg = 7;
  EXPECT_EQ(Bridge().ReadRegister(6, 1, &reg), platform::E_FAIL);
  EXPECT_EQ(reg, 7u);
  EXPECT_TRUE(Events({"hid.", "xu.", "ks.", "bridge.", "i2c.", "mutex."}).empty());
}

// Catches a second open that does not close the first connection (runtime
// initialised twice, uninitialised never) or that reuses the old channel.
TEST_F(DiscoveryTest, OpeningAgainClosesOnceAndRediscovers) {
  ASSERT_EQ(OpenWith(AllChannels()), 1);
  ASSERT_EQ(Kind(), TransportKind::kHidReports);
  const int initialised = sim::Com().InitializeCount();
  const int uninitialised = sim::Com().UninitializeCount();
  // This time the HID interfaces cannot be listed.
  sim::ArmFault("hid.enumerate", 1);
  EXPECT_EQ(Bridge().Open(), 1);
  EXPECT_EQ(Kind(), TransportKind::kExtensionUnit);
  EXPECT_EQ(sim::Com().UninitializeCount(), uninitialised + 1);
  EXPECT_EQ(sim::Com().InitializeCount(), initialised + 1);
  EXPECT_EQ(Events({"com.", "hid.close", "mutex.close", "mutex.create"}),
            (Lines{"hid.close " + sim::BridgeHidPath(), "mutex.close", "com.uninit", "com.init",
                   "mutex.create Empia VideoClass HidClass Library"}));
}

// Catches a close that skips the runtime when nothing was open, or clears
// the open flag.
TEST_F(DiscoveryTest, CloseUninitialisesOnceAndKeepsTheOpenFlag) {
  ASSERT_EQ(OpenChannel("xu"), 1);
  const int uninitialised = sim::Com().UninitializeCount();
  Bridge().Close();
  EXPECT_EQ(Events({"xu.close"}), Lines{"xu.close"});
  EXPECT_EQ(Bridge().State().open, 1);
  EXPECT_EQ(Kind(), TransportKind::kNone);
  EXPECT_FALSE(Bridge().State().transport);
  Bridge().Close();
  EXPECT_EQ(sim::Com().UninitializeCount(), uninitialised + 2);
  // Open flag set but no transport: requests still fail cleanly.
  uint8_t value = 1;
  EXPECT_EQ(Bridge().I2cRead(0xBA, 0, nullptr, 1, &value), platform::E_FAIL);
}

// ---- device lists -------------------------------------------------------

class DeviceListTest : public SimWorldTest {
 protected:
  static void AddReceiver(const std::string& name, std::optional<std::string> path) {
    system::Device d;
    d.category = platform::kCategoryReceiverComponent;
    d.displayName = platform::Widen("@device:" + name);
    d.friendlyName = platform::Widen(name);
    if (path) d.devicePath = platform::Widen(*path);
    sim::Devices().Add(std::move(d));
  }
};

// Catches a list that overruns its 24 slots or keeps names beyond 511
// characters, and a device without a path listed with a stale one.
TEST_F(DeviceListTest, KeepsTwentyFourDevicesAndCutsLongNames) {
  AddReceiver(std::string(600, 'n'), std::string(700, 'p'));
  AddReceiver("no path", std::nullopt);
  for (int i = 0; i < 30; ++i)
    AddReceiver("device " + std::to_string(i), "path " + std::to_string(i));
  bridge::DeviceList list;
  EXPECT_EQ(bridge::EnumerateCategory(*TheLibrary().Platform().com,
                                      platform::kCategoryReceiverComponent, &list),
            platform::S_OK);
  EXPECT_EQ(list.count, 24);
  EXPECT_EQ(list.friendlyNames[0].size(), 511u);
  EXPECT_EQ(list.devicePaths[0].size(), 511u);
  EXPECT_EQ(list.friendlyNames[1], u"no path");
  EXPECT_TRUE(list.devicePaths[1].empty());
  EXPECT_EQ(list.friendlyNames[23], u"device 21");
}

// Catches the result codes of an enumeration: an empty category is
// E_UNEXPECTED; a failing property bag ends it with its error but keeps
// what was listed; a device without a name is skipped.
TEST_F(DeviceListTest, ReportsEmptyCategoriesAndFailingDevices) {
  bridge::DeviceList list;
  EXPECT_EQ(bridge::EnumerateCategory(*TheLibrary().Platform().com,
                                      platform::kCategoryReceiverComponent, &list),
            platform::E_UNEXPECTED);
  EXPECT_EQ(list.count, 0);
  system::Device unnamed;
  unnamed.category = platform::kCategoryReceiverComponent;
  sim::Devices().Add(unnamed);
  AddReceiver("a", "pa");
  AddReceiver("b", "pb");
  AddReceiver("c", "pc");
  sim::ArmFault("devenum.bag", 1, 3);
  EXPECT_EQ(bridge::EnumerateCategory(*TheLibrary().Platform().com,
                                      platform::kCategoryReceiverComponent, &list),
            platform::E_FAIL);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.friendlyNames[0], u"a");
  EXPECT_EQ(list.devicePaths[1], u"pb");
  sim::ArmFault("devenum.create", 1);
  EXPECT_EQ(bridge::EnumerateCategory(*TheLibrary().Platform().com,
                                      platform::kCategoryReceiverComponent, &list),
            platform::E_FAIL);
}

// Catches a path match that ignores case, and a miss reported as an error.
TEST_F(DeviceListTest, BindByPathMatchesExactly) {
  system::Device d;
  d.category = platform::kCategoryReceiverComponent;
  d.friendlyName = u"Receiver";
  d.devicePath = u"\\\\?\\usb#vid_eb1a";
  d.bindFilter = [](platform::IBaseFilter** filter) {
    *filter = sim::MakeControlFilter(u"Receiver", nullptr).Detach();
    return platform::S_OK;
  };
  sim::Devices().Add(d);
  platform::ComPtr<platform::IBaseFilter> filter;
  EXPECT_EQ(bridge::BindByPath(*TheLibrary().Platform().com, platform::kCategoryReceiverComponent,
                               u"\\\\?\\USB#VID_EB1A", &filter),
            platform::S_OK);
  EXPECT_FALSE(filter);
  EXPECT_EQ(bridge::BindByPath(*TheLibrary().Platform().com, platform::kCategoryReceiverComponent,
                               u"\\\\?\\usb#vid_eb1a", &filter),
            platform::S_OK);
  EXPECT_TRUE(filter);
}

}  // namespace
}  // namespace lv::test
