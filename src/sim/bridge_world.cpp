// The bridge part of the simulated world: the bridge chip and the sensor
// behind it, the endpoints that lead to them, and the hooks of
// bridge_world.h. The endpoints live in hid_endpoint.cpp,
// extension_unit.cpp and ks_endpoint.cpp.
#include "sim/bridge_world.h"

#include <vector>

#include "hardware/usb_identity.h"
#include "platform/ks.h"
#include "sim/bridge_internal.h"
#include "sim/devices/sensor_state.h"
#include "sim/world.h"
#include "system/com_object.h"

namespace lv::sim {

const char* const kForeignHidPath =
    "\\\\?\\hid#vid_1209&pid_0001&mi_00#7&11c0ffee&0&0000#"
    "{4d1e55b2-f16f-11cf-88cb-001111000030}";

std::string BridgeHidPath() {
  return "\\\\?\\hid#" + std::string(hardware::kDeviceKey) +
         "&mi_02#7&2f6d1c3a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

std::string ReceiverDevicePath() {
  return "\\\\?\\usb#" + std::string(hardware::kDeviceKey) +
         "&mi_00#6&2b4c1f0&0&0000#{fd0a5af4-b41d-11d2-9c95-00c04f7971e0}\\global";
}

namespace bridge_internal {

// Built on the first call and kept until the program ends. The record must stay in place, because
// `hid` is given the address of `chip`.
World& TheWorld() {
  static World world;
  return world;
}

}  // namespace bridge_internal

namespace {

using bridge_internal::TheWorld;
using bridge_internal::World;

platform::WideString ReceiverDisplayName() {
  return u"@device:pnp:" + platform::Widen(ReceiverDevicePath());
}

SimHidInterface ForeignInterface() {
  SimHidInterface iface;
  iface.path = kForeignHidPath;
  iface.vendorId = 0x1209;
  iface.productId = 0x0001;
  return iface;
}

SimHidInterface BridgeInterface() {
  SimHidInterface iface;
  iface.path = BridgeHidPath();
  iface.vendorId = hardware::kUsbVendorId;
  iface.productId = hardware::kUsbProductId;
  iface.featureReports = {0x87, 0x93};
  iface.bridge = true;
  return iface;
}

// Removing first keeps a rebuild from listing the receiver twice: turning it on when it is already
// on swaps the entry.
void ListReceiver(bool listed) {
  Devices().Remove(ReceiverDisplayName());
  if (!listed) return;
  system::Device device;
  device.category = platform::kCategoryReceiverComponent;
  device.displayName = ReceiverDisplayName();
  device.friendlyName = u"USB Video Bridge Receiver";
  device.devicePath = platform::Widen(ReceiverDevicePath());
  device.bindFilter = [](platform::IBaseFilter** filter) {
    auto made = MakeControlFilter(u"USB Video Bridge Receiver",
                                  [](const platform::Guid& iid, void** object) {
                                    return bridge_internal::MakeKsEndpoint(true, iid, object);
                                  });
    *filter = made.Detach();
    return platform::S_OK;
  };
  Devices().Add(std::move(device));
}

}  // namespace

// The foreign interface comes first for each channel, so a search for the bridge has to pass over
// it. Channel "hid" gives two interfaces and no other endpoint; "none", or a name not tested here,
// leaves just the foreign one.
BridgeWorldOptions BridgeOptionsForChannel(const std::string& channel) {
  BridgeWorldOptions o;
  o.hidInterfaces.push_back(ForeignInterface());
  if (channel == "hid") o.hidInterfaces.push_back(BridgeInterface());
  o.extensionUnit = channel == "xu";
  o.captureKs = channel == "ks";
  o.receiverKs = channel == "receiver";
  return o;
}

namespace {

// New endpoints on a chip and sensor just powered on; those handed out
// before stop answering.
void PowerOnWith(const BridgeWorldOptions& options) {
  {
    // The block releases the mutex before ResetHid and ListReceiver run; std::mutex is not
    // recursive, so nothing called under it may lock the world again.
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    w.options = options;
    w.unplugged = false;
    // Unplugging bumps it too, so an old endpoint cannot match again after a replug: made at 2, it
    // finds 3 once unplugged and 4 once plugged back in.
    ++w.generation;
    w.chip.PowerOn(NowMs());
    w.openExtensionNodes = 0;
    w.hid.Reset();
  }
  bridge_internal::ResetHid();
  ListReceiver(options.receiverKs);
}

}  // namespace

// The component is set up here and not in PowerOnWith, so plugging the camera back in leaves its
// record and files as they are.
void ConfigureBridgeWorld(const BridgeWorldOptions& options) {
  PowerOnWith(options);
  bridge_internal::InstallComponent(options);
}

void UnplugBridge() {
  {
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    // A second unplug would otherwise save the already stripped options, and the endpoints could
    // not come back.
    if (w.unplugged) return;
    w.unplugged = true;
    w.pluggedOptions = w.options;
    // Matched by vendor id, not by the `bridge` flag, so other makers' interfaces stay listed. The
    // chip is not touched: the register hooks still see its last values until the next power-on.
    std::erase_if(w.options.hidInterfaces,
                  [](const SimHidInterface& i) { return i.vendorId == hardware::kUsbVendorId; });
    w.options.extensionUnit = false;
    w.options.captureKs = false;
    w.options.receiverKs = false;
    ++w.generation;
    w.openExtensionNodes = 0;
  }
  ListReceiver(false);
}

void PlugBridgeIn() {
  // Copied out under the lock and used after it, because PowerOnWith locks the same mutex. It also
  // clears `unplugged`, so a second call returns early.
  BridgeWorldOptions options;
  {
    World& w = TheWorld();
    std::lock_guard lock(w.mutex);
    if (!w.unplugged) return;
    options = w.pluggedOptions;
  }
  PowerOnWith(options);
}

BridgeWorldOptions CurrentBridgeOptions() {
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  return w.options;
}

uint8_t BridgeRegister(uint8_t reg) {
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  return w.chip.Peek(reg);
}

// Poke bypasses WriteRegister, so even the status and chip id registers, read-only to endpoints,
// take the value.
void SetBridgeRegister(uint8_t reg, uint8_t value) {
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  w.chip.Poke(reg, value);
}

uint8_t SensorRegister(uint8_t reg) {
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  return w.chip.Sensor().Peek(reg, NowMs());
}

void SetSensorRegister(uint8_t reg, uint8_t value) {
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  w.chip.Sensor().Poke(reg, value, NowMs());
}

void SetWhiteBalanceResult(uint8_t gain1, uint8_t gain3) {
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  w.chip.Sensor().SetWhiteBalanceResult(gain1, gain3);
}

SensorState ReadSensorState() {
  World& w = TheWorld();
  std::lock_guard lock(w.mutex);
  return w.chip.Sensor().State(NowMs());
}

// Usable as a ControlLookup. `object` is cleared first, so an interface not offered here leaves
// null behind.
HRESULT CaptureFilterControl(const Guid& iid, void** object) {
  if (object == nullptr) return platform::E_POINTER;
  *object = nullptr;
  if (iid == platform::IKsControl::kIid) return bridge_internal::MakeKsEndpoint(false, iid, object);
  if (iid == platform::IKsTopologyInfo::kIid) return bridge_internal::MakeTopology(iid, object);
  return platform::E_NOINTERFACE;
}

void InstallBridgeWorld(const SimConfig& config) {
  ConfigureBridgeWorld(BridgeOptionsForChannel(config.channel));
}

}  // namespace lv::sim
