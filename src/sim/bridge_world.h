// The bridge part of the simulated world, as tests and the other parts of
// the world reach it: which control endpoints exist, the bridge chip's
// and the sensor's registers, and the bridge maker's files.
//
// The default world offers one endpoint, chosen by the `channel` key of
// LUMENVISTA_SIM (hid | xu | ks | receiver | none, default hid), on a newer,
// non-elevated system where the extension-control component is already
// registered (record version 4096, file present). A test that wants other
// endpoints calls ConfigureBridgeWorld after ResetWorld and before the
// library opens the bridge: configuring powers the chip and the sensor on
// again and makes endpoint objects handed out earlier stop answering, as
// if the camera had been unplugged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/video.h"

namespace lv::sim {

struct SimHidInterface {
  std::string path;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  // Report ids of the interface's feature value capabilities.
  std::vector<uint8_t> featureReports;
  bool openable = true;
  bool describable = true;
  // Whether the bridge chip answers the feature reports sent here.
  bool bridge = false;
};

struct BridgeWorldOptions {
  // HID interfaces in enumeration order.
  std::vector<SimHidInterface> hidInterfaces;
  // The capture filter's topology: node count, and whether one node is the
  // vendor extension unit (device-specific node type, at index 2).
  uint32_t topologyNodes = 4;
  bool extensionUnit = false;
  // Kernel-streaming property sets on the capture filter and on a filter
  // listed in the receiver-component category.
  bool captureKs = false;
  bool receiverKs = false;
  // When false the endpoint fails the bridge's probe: the extension
  // unit's control object reports 0, the property sets fail a read of
  // register 0x0A.
  bool extensionProbe = true;
  bool captureKsProbe = true;
  bool receiverKsProbe = true;

  // The bridge maker's extension-control component.
  bool componentRegistered = true;     // its classes are in the class table
  bool installRecord = true;           // the registry record exists...
  uint32_t installedVersion = 0x1000;  // ...with this "Version Number"
  bool componentFile = true;           // emxunit.dll lies in the library directory
  bool installerFile = true;           // Install_UvcCtrl.exe lies in the library directory
  bool installerAccepted = true;       // the elevated start is allowed
  bool installerRegisters = true;      // the installer registers and writes the record
};

// The options the default world uses for a channel.
BridgeWorldOptions BridgeOptionsForChannel(const std::string& channel);
// Rebuilds the bridge part of the world with these endpoints.
void ConfigureBridgeWorld(const BridgeWorldOptions& options);
BridgeWorldOptions CurrentBridgeOptions();
// The camera leaves the bus (UnplugCamera, video.h): the camera's endpoints
// stop answering and none of them is listed. Plugged in again, the
// endpoints are back as they were configured, with the chip and the sensor
// powered on again.
void UnplugBridge();
void PlugBridgeIn();

// HID interface paths the default options use: the camera's bridge, and a
// device of another maker.
std::string BridgeHidPath();
extern const char* const kForeignHidPath;
// The receiver filter's device path.
std::string ReceiverDevicePath();

// Registers as they are now (the sensor's device-side loops run up to the
// current time first). Setting writes the value as it is: no command
// effects and no event lines.
uint8_t BridgeRegister(uint8_t reg);
void SetBridgeRegister(uint8_t reg, uint8_t value);
uint8_t SensorRegister(uint8_t reg);
void SetSensorRegister(uint8_t reg, uint8_t value);
// The channel gains the next one-shot white balance settles on.
void SetWhiteBalanceResult(uint8_t gain1, uint8_t gain3);

// Places the bridge maker's files in `directory`: emxunit.dll (loadable,
// its "DllRegisterServer" registers the component) and the installer
// (started with "runas", it registers the component and writes the record).
void PlaceBridgeMakerFiles(const std::string& directory, bool component, bool installer);
// Whether the extension-control component's classes are registered.
bool ExtensionComponentRegistered();

// A filter without pins whose extra interfaces come from `controls`
// (called like QueryInterface, for the interfaces a plain filter lacks).
using ControlLookup = std::function<platform::HRESULT(const platform::Guid& iid, void** object)>;
platform::ComPtr<platform::IBaseFilter> MakeControlFilter(std::u16string name,
                                                          ControlLookup controls);

}  // namespace lv::sim
