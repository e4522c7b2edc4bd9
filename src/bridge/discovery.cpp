// Control-channel discovery: which of the four channels the installed
// driver offers, tried in BridgeControl::Open's order. Each discovery
// either hands back a working transport or releases everything it took.
#include <cstdio>
#include <vector>

#include "bridge/device_list.h"
#include "bridge/extension_install.h"
#include "bridge/transports.h"
#include "hardware/bridge_registers.h"
#include "platform/com.h"
#include "platform/platform.h"

namespace lv::bridge {
namespace {

using namespace lv::platform;

// ---- HID reports ---------------------------------------------------------

struct HidInterface {
  std::string path;
  HidHandle query = kInvalidHidHandle;  // opened without access, for the descriptions
  std::vector<HidCapability> featureValues;
};

void DebugCount(DebugOutput& debug, const char* step, int count) {
  char text[64];
  std::snprintf(text, sizeof text, "FillDeviceInfo numValues %s: %d", step, count);
  debug.Write(text);
}

// Reads every description of one interface. False when it cannot be opened
// or described.
bool Describe(Hid& hid, DebugOutput& debug, HidInterface* iface) {
  // The failure returns below leave this handle open on purpose of the interface record:
  // DiscoverHidReports closes it through ReleaseDescriptions on both outcomes.
  iface->query = hid.Open(iface->path, kAccessNone, kShareRead | kShareWrite);
  if (iface->query == kInvalidHidHandle) return false;
  HidAttributes attributes;
  HidCaps caps;
  if (!hid.GetAttributes(iface->query, &attributes) || !hid.GetCaps(iface->query, &caps)) {
    return false;
  }
  for (HidReportType type :
       {HidReportType::kInput, HidReportType::kOutput, HidReportType::kFeature}) {
    std::vector<HidCapability> buttons;
    std::vector<HidCapability> values;
    // Every report type must be readable, or the interface counts as not described. Only the
    // feature values are kept, since TakeInterface looks at nothing else.
    if (!hid.GetButtonCaps(iface->query, type, &buttons) ||
        !hid.GetValueCaps(iface->query, type, &values)) {
      return false;
    }
    if (type == HidReportType::kFeature) iface->featureValues = std::move(values);
  }
  DebugCount(debug, "step1", caps.numberFeatureValueCaps);
  DebugCount(debug, "step2", static_cast<int>(iface->featureValues.size()));
  return true;
}

void ReleaseDescriptions(Hid& hid, std::vector<HidInterface>& interfaces) {
  for (HidInterface& iface : interfaces) {
    // The vector is sized for all paths before the first one is opened, so after an early failure
    // some entries still hold the invalid handle and are skipped. Resetting the others keeps a
    // second call from closing them twice.
    if (iface.query != kInvalidHidHandle) hid.Close(iface.query);
    iface.query = kInvalidHidHandle;
  }
}

// The first interface at which both reports have been seen, counting what
// earlier interfaces showed; -1 when there is none.
int TakeInterface(const std::vector<HidInterface>& interfaces) {
  // Both flags live outside the loop and are never cleared. If interface 0 shows only the command
  // report and interface 1 only the block report, the result is 1.
  bool command = false;
  bool block = false;
  for (size_t i = 0; i < interfaces.size(); ++i) {
    for (const HidCapability& cap : interfaces[i].featureValues) {
      command = command || cap.reportId == kHidCommandReport;
      block = block || cap.reportId == kHidBlockReport;
    }
    if (command && block) return static_cast<int>(i);
  }
  return -1;
}

// ---- extension unit ------------------------------------------------------

// The control object behind the filter's extension unit, or null.
ComPtr<IExtensionControl> Attach(ComRuntime& com, IBaseFilter* filter) {
  ComPtr<IKsTopologyInfo> topology;
  if (Failed(filter->QueryInterface(IKsTopologyInfo::kIid, topology.ReceiveVoid())) || !topology) {
    return nullptr;
  }
  uint32_t nodes = 0;
  // Only a topology of exactly four nodes is accepted; with three or five no node is looked at.
  if (Failed(topology->GetNumNodes(&nodes)) || nodes != 4) return nullptr;
  for (uint32_t node = 0; node < nodes; ++node) {
    Guid type;
    if (Failed(topology->GetNodeType(node, &type)) || type != kNodeTypeDeviceSpecific) continue;
    ComPtr<IUnknown> unit;
    // A failure to create the node instance or the control object gives up on this filter
    // altogether, while a node of another type or an unsuccessful probe only moves on to the next
    // node.
    if (Failed(topology->CreateNodeInstance(node, kIidExtensionUnitNode, unit.ReceiveVoid())) ||
        !unit) {
      return nullptr;
    }
    ComPtr<IExtensionControl> control;
    if (Failed(CreateInstance(com, kClsidExtensionControl,
                              kContextInprocServer | kContextInprocHandler, &control)) ||
        !control) {
      return nullptr;
    }
    int32_t result = 0;
    // The call must succeed and also report a non-zero result. Otherwise the control object is
    // released at the end of this pass.
    if (Succeeded(control->Probe(&result)) && result != 0) return control;
  }
  return nullptr;
}

// ---- kernel-streaming property sets --------------------------------------

std::unique_ptr<Transport> DiscoverKs(ComRuntime& com, const Guid& category, TransportKind kind) {
  // An enumeration error is ignored: devices listed before it are still tried, and an empty list
  // falls through to null.
  DeviceList list;
  (void)EnumerateCategory(com, category, &list);
  for (int i = 0; i < list.count; ++i) {
    ComPtr<IBaseFilter> filter;
    if (Failed(BindByPath(com, category, list.devicePaths[i], &filter)) || !filter) continue;
    ComPtr<IKsControl> control;
    const HRESULT hr = filter->QueryInterface(IKsControl::kIid, control.ReceiveVoid());
    // The filter is needed only to reach its control interface. The reference held in control
    // keeps that object alive, so the transport is built without the filter.
    filter.Reset();
    if (Failed(hr) || !control) continue;
    std::unique_ptr<Transport> transport = MakeKsTransport(kind, std::move(control));
    RegisterRequest probe;
    probe.reg = hardware::kBridgeProbe;
    probe.length = 1;
    // A one-byte read through the new transport decides whether the device answers as the bridge.
    // If it fails, the transport is destroyed at the end of the pass and the next device is tried.
    if (transport->ReadRegister(&probe)) return transport;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Transport> DiscoverHidReports(const Platform& platform) {
  Hid* hid = platform.hid;
  std::vector<std::string> paths;
  if (hid == nullptr || !hid->EnumeratePresent(&paths)) return nullptr;
  std::vector<HidInterface> interfaces(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    interfaces[i].path = paths[i];
    // One interface that cannot be described ends the HID discovery, even if earlier ones already
    // showed both reports. The handles opened so far are closed first.
    if (!Describe(*hid, *platform.debug, &interfaces[i])) {
      ReleaseDescriptions(*hid, interfaces);
      return nullptr;
    }
  }
  const int taken = TakeInterface(interfaces);
  HidHandle handle = kInvalidHidHandle;
  if (taken >= 0) {
    // The description handle was opened without access, so the chosen path is opened a second time
    // for reading and writing; this is the handle the transport takes over and closes.
    handle = hid->Open(interfaces[static_cast<size_t>(taken)].path, kAccessRead | kAccessWrite,
                       kShareRead | kShareWrite);
  }
  ReleaseDescriptions(*hid, interfaces);
  if (handle == kInvalidHidHandle) return nullptr;
  return MakeHidTransport(hid, handle);
}

std::unique_ptr<Transport> DiscoverExtensionUnit(const Platform& platform) {
  ComRuntime& com = *platform.com;
  // This has to come before the devices are tried, because Attach creates the control object from
  // the component that is registered here.
  EnsureExtensionControl(platform);
  DeviceList list;
  // Devices listed before an enumeration error are still tried.
  (void)EnumerateCategory(com, kCategoryVideoInputDevice, &list);
  for (int i = 0; i < list.count; ++i) {
    ComPtr<IBaseFilter> filter;
    if (Failed(BindByPath(com, kCategoryVideoInputDevice, list.devicePaths[i], &filter)) ||
        !filter) {
      continue;
    }
    ComPtr<IExtensionControl> control = Attach(com, filter.Get());
    // The first device that attaches wins. Filter and control object both move into the transport,
    // which releases them in its Close.
    if (control) return MakeExtensionUnitTransport(std::move(filter), std::move(control));
  }
  return nullptr;
}

std::unique_ptr<Transport> DiscoverCaptureKsProperty(const Platform& platform) {
  return DiscoverKs(*platform.com, kCategoryVideoInputDevice, TransportKind::kCaptureKsProperty);
}

std::unique_ptr<Transport> DiscoverReceiverKsProperty(const Platform& platform) {
  return DiscoverKs(*platform.com, kCategoryReceiverComponent, TransportKind::kReceiverKsProperty);
}

}  // namespace lv::bridge
