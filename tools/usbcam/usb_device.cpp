/*
 * Answers the control requests of endpoint 0 from descriptors built once in the constructor and
 * from two pieces of state, the configuration value and the halt mask. Control is the way in:
 * standard requests go through Standard and, for descriptors of the device, on to Descriptor,
 * while class requests go to the function that owns the addressed interface or endpoint, and only
 * once a configuration is set. A false return at any level ends as a stall. ByteWriter assembles
 * the descriptor bytes, with Begin and End paired around each descriptor.
 */
#include "usb_device.h"

#include <algorithm>

namespace lv::usbcam {
namespace {

constexpr uint8_t kProductString = 1;
constexpr uint8_t kSerialString = 2;
constexpr uint16_t kLanguageEnglishUs = 0x0409;

// Bit of an endpoint address in the halt mask.
uint32_t EndpointBit(uint8_t address) {
  // OUT endpoints take bits 0 to 15 and IN endpoints bits 16 to 31, so the two directions of one
  // number halt separately: 0x01 gives bit 1, 0x81 gives bit 17.
  return 1u << ((address & 0x0F) + ((address & 0x80) != 0 ? 16 : 0));
}

void Answer(const uint8_t* bytes, size_t count, std::vector<uint8_t>* in) {
  in->assign(bytes, bytes + count);
}

}  // namespace

void ByteWriter::U16(unsigned v) {
  U8(v & 0xFF);
  U8((v >> 8) & 0xFF);
}

void ByteWriter::U32(uint32_t v) {
  U16(v & 0xFFFF);
  U16(v >> 16);
}

void ByteWriter::Bytes(const uint8_t* bytes, size_t count) {
  bytes_.insert(bytes_.end(), bytes, bytes + count);
}

// The result must go back to End once the descriptor's last byte is written. It is an offset, not
// a pointer, because the vector may move as it grows.
size_t ByteWriter::Begin(uint8_t type) {
  const size_t start = bytes_.size();
  U8(0);  // bLength, written by End
  U8(type);
  return start;
}

void ByteWriter::End(size_t start) {
  // The length counts the two bytes Begin wrote and has to fit in one byte, so at most 253 bytes
  // may follow them.
  bytes_[start] = static_cast<uint8_t>(bytes_.size() - start);
}

void ByteWriter::PatchU16(size_t at, unsigned v) {
  bytes_[at] = static_cast<uint8_t>(v & 0xFF);
  bytes_[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The functions are kept as plain pointers that later requests call through, so they must outlive
// the device. Their descriptors are collected only here; a function that changed its own
// afterwards would not be seen.
UsbDevice::UsbDevice(DeviceIdentity identity, std::vector<UsbFunction*> functions)
    : identity_(std::move(identity)), functions_(std::move(functions)) {
  ByteWriter d;
  const size_t start = d.Begin(kDescriptorDevice);
  d.U16(0x0200);  // USB 2.0
  // Miscellaneous class, common class, interface association: the video
  // function spans two interfaces.
  d.U8(0xEF);
  d.U8(0x02);
  d.U8(0x01);
  d.U8(64);  // endpoint 0 packet size
  d.U16(identity_.vendor);
  d.U16(identity_.product);
  d.U16(identity_.release);
  d.U8(0);               // no manufacturer string
  d.U8(kProductString);  // product string
  d.U8(identity_.serial.empty() ? 0 : kSerialString);
  d.U8(1);  // one configuration
  d.End(start);
  device_ = d.Data();

  ByteWriter c;
  const size_t head = c.Begin(kDescriptorConfiguration);
  c.U16(0);  // wTotalLength, patched below
  uint8_t interfaces = 0;
  for (const UsbFunction* f : functions_) {
    interfaces = static_cast<uint8_t>(interfaces + f->InterfaceCount());
  }
  c.U8(interfaces);
  c.U8(1);     // bConfigurationValue
  c.U8(0);     // no string
  c.U8(0x80);  // bus powered
  c.U8(250);   // 500 mA
  // Closed before the functions write, so bLength covers just these 9 bytes; what the functions
  // add counts only in wTotalLength.
  c.End(head);
  for (const UsbFunction* f : functions_) f->WriteDescriptors(&c);
  // wTotalLength follows bLength and the type byte, hence head + 2, and is known only after every
  // function has written.
  c.PatchU16(head + 2, static_cast<unsigned>(c.Size()));
  configuration_ = c.Data();
}

bool UsbDevice::Halted(uint8_t endpoint) const {
  return (halted_ & EndpointBit(endpoint)) != 0;
}

UsbFunction* UsbDevice::InterfaceOwner(uint8_t interface) const {
  for (UsbFunction* f : functions_) {
    if (f->OwnsInterface(interface)) return f;
  }
  return nullptr;
}

UsbFunction* UsbDevice::EndpointOwner(uint8_t address) const {
  for (UsbFunction* f : functions_) {
    if (f->OwnsEndpoint(address)) return f;
  }
  return nullptr;
}

bool UsbDevice::Control(const SetupPacket& setup, const uint8_t* data, size_t length,
                        std::vector<uint8_t>* in) {
  in->clear();
  bool ok = false;
  if (setup.Type() == kTypeStandard) {
    ok = Standard(setup, in);
  } else if (setup.Type() == kTypeClass && configurationValue_ != 0) {
    UsbFunction* owner = nullptr;
    if (setup.Recipient() == kRecipientInterface) owner = InterfaceOwner(setup.index & 0xFF);
    if (setup.Recipient() == kRecipientEndpoint) owner = EndpointOwner(setup.index & 0xFF);
    ok = owner != nullptr && owner->Control(setup, data, length, in);
  }
  if (!ok) in->clear();
  // A host may ask for less than there is: with wLength 9 it gets just the configuration header,
  // whose wTotalLength tells it how much to ask for next. A shorter answer is not padded.
  if (in->size() > setup.length) in->resize(setup.length);
  return ok;
}

bool UsbDevice::Standard(const SetupPacket& setup, std::vector<uint8_t>* in) {
  const uint8_t recipient = setup.Recipient();
  const uint8_t target = setup.index & 0xFF;
  switch (setup.request) {
    case kRequestGetDescriptor:
      if (recipient == kRecipientDevice) return Descriptor(setup, in);
      if (recipient == kRecipientInterface && configurationValue_ != 0) {
        UsbFunction* owner = InterfaceOwner(target);
        return owner != nullptr && owner->Control(setup, nullptr, 0, in);
      }
      return false;
    case kRequestGetStatus: {
      uint8_t status[2] = {0, 0};
      if (recipient == kRecipientEndpoint) {
        if (target != 0 && EndpointOwner(target) == nullptr) return false;
        status[0] = Halted(target) ? 1 : 0;
      } else if (recipient == kRecipientInterface) {
        if (InterfaceOwner(target) == nullptr) return false;
      }
      Answer(status, sizeof status, in);
      return true;
    }
    case kRequestClearFeature:
    case kRequestSetFeature:
      // Device features are accepted without any effect; a feature of an interface stalls.
      if (recipient != kRecipientEndpoint) return recipient == kRecipientDevice;
      if (setup.value != kFeatureEndpointHalt) return false;
      if (target == 0) return true;
      if (UsbFunction* owner = EndpointOwner(target)) {
        if (setup.request == kRequestSetFeature) {
          halted_ |= EndpointBit(target);
        } else {
          halted_ &= ~EndpointBit(target);
          // Called even when the endpoint was not halted, because the host also clears a halt to
          // stop a running bulk stream. The bit is cleared first, so the function is told when the
          // mask is already up to date.
          owner->EndpointCleared(target);
        }
        return true;
      }
      return false;
    case kRequestSetAddress:
      // The virtual host controller gives the address itself; nothing to do.
      return true;
    case kRequestGetConfiguration:
      Answer(&configurationValue_, 1, in);
      return true;
    case kRequestSetConfiguration: {
      if (setup.value > 1) return false;
      configurationValue_ = static_cast<uint8_t>(setup.value);
      // Halts do not outlast a configuration change. Setting 1 while already at 1 also comes
      // through here, so every function is told again.
      halted_ = 0;
      for (UsbFunction* f : functions_) f->Configured(configurationValue_ != 0);
      return true;
    }
    case kRequestGetInterface: {
      if (configurationValue_ == 0 || InterfaceOwner(target) == nullptr) return false;
      const uint8_t alternate = 0;  // every interface has alternate 0 only
      Answer(&alternate, 1, in);
      return true;
    }
    case kRequestSetInterface: {
      UsbFunction* owner = configurationValue_ != 0 ? InterfaceOwner(target) : nullptr;
      return owner != nullptr && owner->SetInterface(target, static_cast<uint8_t>(setup.value));
    }
    default:
      return false;
  }
}

bool UsbDevice::Descriptor(const SetupPacket& setup, std::vector<uint8_t>* in) {
  const uint8_t type = static_cast<uint8_t>(setup.value >> 8);
  const uint8_t index = static_cast<uint8_t>(setup.value & 0xFF);
  if (type == kDescriptorDevice) {
    *in = device_;
    return true;
  }
  if (type == kDescriptorConfiguration && index == 0) {
    *in = configuration_;
    return true;
  }
  if (type != kDescriptorString) return false;
  ByteWriter s;
  const size_t start = s.Begin(kDescriptorString);
  if (index == 0) {
    s.U16(kLanguageEnglishUs);
  } else if (index == kProductString || (index == kSerialString && !identity_.serial.empty())) {
    // UTF-16LE; the texts are ASCII.
    const std::string& name = index == kProductString ? identity_.productName : identity_.serial;
    // 126 characters make 252 bytes, 254 with the two-byte head, which still fits bLength; 127
    // would make 256 and wrap it to 0. Longer texts are cut.
    for (size_t i = 0; i < std::min<size_t>(name.size(), 126); ++i) {
      s.U16(static_cast<unsigned char>(name[i]));
    }
  } else {
    return false;
  }
  s.End(start);
  *in = s.Data();
  return true;
}

}  // namespace lv::usbcam
