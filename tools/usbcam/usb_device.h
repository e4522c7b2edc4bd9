// The USB device core: the device and configuration descriptors, string
// descriptors, and the standard requests on endpoint 0 (descriptors,
// configuration, interface alternates, endpoint halts). Class requests
// and requests for descriptors of one interface go to the function that
// owns the interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "usbip_wire.h"

namespace lv::usbcam {

// Little-endian descriptor bytes. Begin/End bracket one descriptor and
// write its bLength, so a length is never counted by hand.
class ByteWriter {
 public:
  void U8(unsigned v) { bytes_.push_back(static_cast<uint8_t>(v)); }
  void U16(unsigned v);
  void U32(uint32_t v);
  void Bytes(const uint8_t* bytes, size_t count);
  size_t Begin(uint8_t type);
  void End(size_t start);
  void PatchU16(size_t at, unsigned v);
  size_t Size() const { return bytes_.size(); }
  const std::vector<uint8_t>& Data() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Standard request and descriptor codes (USB 2.0 chapter 9).
inline constexpr uint8_t kRequestGetStatus = 0x00;
inline constexpr uint8_t kRequestClearFeature = 0x01;
inline constexpr uint8_t kRequestSetFeature = 0x03;
inline constexpr uint8_t kRequestSetAddress = 0x05;
inline constexpr uint8_t kRequestGetDescriptor = 0x06;
inline constexpr uint8_t kRequestGetConfiguration = 0x08;
inline constexpr uint8_t kRequestSetConfiguration = 0x09;
inline constexpr uint8_t kRequestGetInterface = 0x0A;
inline constexpr uint8_t kRequestSetInterface = 0x0B;
inline constexpr uint8_t kDescriptorDevice = 1;
inline constexpr uint8_t kDescriptorConfiguration = 2;
inline constexpr uint8_t kDescriptorString = 3;
inline constexpr uint8_t kDescriptorInterface = 4;
inline constexpr uint8_t kDescriptorEndpoint = 5;
inline constexpr uint8_t kDescriptorAssociation = 11;
inline constexpr uint8_t kTypeStandard = 0x00;
inline constexpr uint8_t kTypeClass = 0x20;
inline constexpr uint8_t kRecipientDevice = 0;
inline constexpr uint8_t kRecipientInterface = 1;
inline constexpr uint8_t kRecipientEndpoint = 2;
inline constexpr uint16_t kFeatureEndpointHalt = 0;

// One function of the device (the video function, the HID interface):
// its interfaces, endpoints and the requests addressed to them.
class UsbFunction {
 public:
  virtual ~UsbFunction() = default;
  virtual void WriteDescriptors(ByteWriter* out) const = 0;
  virtual uint8_t InterfaceCount() const = 0;
  virtual bool OwnsInterface(uint8_t interface) const = 0;
  virtual bool OwnsEndpoint(uint8_t address) const = 0;
  // A class request to one of its interfaces or endpoints, or a standard
  // GET_DESCRIPTOR to one of its interfaces. OUT data in `data`; IN data
  // into `in` (the core cuts it to wLength). False stalls the request.
  virtual bool Control(const SetupPacket& setup, const uint8_t* data, size_t length,
                       std::vector<uint8_t>* in) = 0;
  virtual bool SetInterface(uint8_t interface, uint8_t alternate) {
    (void)interface;
    return alternate == 0;
  }
  // The host cleared a halt on one of its endpoints, which is how a bulk
  // video stream is told to stop.
  virtual void EndpointCleared(uint8_t address) { (void)address; }
  // The configuration was set (1) or dropped (0).
  virtual void Configured(bool configured) { (void)configured; }
};

struct DeviceIdentity {
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint16_t release = 0;
  std::string productName;
  std::string serial;  // empty: the device has no serial number string
};

class UsbDevice {
 public:
  UsbDevice(DeviceIdentity identity, std::vector<UsbFunction*> functions);

  // One control transfer on endpoint 0; false stalls it. IN answers are at
  // most wLength bytes.
  bool Control(const SetupPacket& setup, const uint8_t* data, size_t length,
               std::vector<uint8_t>* in);

  const std::vector<uint8_t>& DeviceDescriptor() const { return device_; }
  const std::vector<uint8_t>& ConfigurationDescriptor() const { return configuration_; }
  uint8_t Configuration() const { return configurationValue_; }
  bool Halted(uint8_t endpoint) const;

 private:
  bool Standard(const SetupPacket& setup, std::vector<uint8_t>* in);
  bool Descriptor(const SetupPacket& setup, std::vector<uint8_t>* in);
  UsbFunction* InterfaceOwner(uint8_t interface) const;
  UsbFunction* EndpointOwner(uint8_t address) const;

  DeviceIdentity identity_;
  std::vector<UsbFunction*> functions_;
  std::vector<uint8_t> device_;
  std::vector<uint8_t> configuration_;
  uint8_t configurationValue_ = 0;
  uint32_t halted_ = 0;  // bit per endpoint address (IN endpoints in the high half)
};

}  // namespace lv::usbcam
