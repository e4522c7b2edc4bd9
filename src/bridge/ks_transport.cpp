// Kernel-streaming transports: bridge requests as property calls on the
// capture filter (kind 3, four properties) or on the receiver filter (kind
// 4, one property; bridge registers as slave 255). The property buffer is
// also the data buffer: bytes 0-15 the set, 16-19 the property, 20-23 get
// or set, then the payload, all little-endian. The driver checks the I2C
// status itself, so there is no status read here.
#include <cstring>

#include "bridge/transports.h"

namespace lv::bridge {
namespace {

using platform::ComPtr;

// Least significant byte first whatever the host order: 0x0A02 is stored as 02 0A 00 00.
void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The first three fields go out little-endian and data4 byte by byte as it stands, 16 bytes in
// all, which is the in-memory layout of a Windows GUID.
void PutGuid(uint8_t* at, const platform::Guid& g) {
  Put32(at, g.data1);
  at[4] = static_cast<uint8_t>(g.data2);
  at[5] = static_cast<uint8_t>(g.data2 >> 8);
  at[6] = static_cast<uint8_t>(g.data3);
  at[7] = static_cast<uint8_t>(g.data3 >> 8);
  std::memcpy(at + 8, g.data4, 8);
}

// The size code of a register select: 1 stands for every length but 2 and 4.
uint32_t SizeCode(uint8_t length) {
  // A length of 3 or 0 therefore gets code 1.
  return length == 2 || length == 4 ? length : 1;
}

// Serves both kernel-streaming channels; kind_ picks the property set and the call sequence. On
// the capture filter, register access and I2C reads take two calls, while the receiver needs one
// for each request. Buffers are local to a request, so nothing but the kind and the control
// interface is held between requests.
class KsTransport final : public Transport {
 public:
  KsTransport(TransportKind kind, ComPtr<platform::IKsControl> control)
      : kind_(kind), control_(std::move(control)) {}
  ~KsTransport() override { Close(); }

  TransportKind Kind() const override { return kind_; }
  uint32_t MaxI2cBytes() const override { return kKsI2cBufferLength - kKsI2cPayloadOffset; }

  bool ReadRegister(RegisterRequest* r) override {
    if (r->length > kMaxRegisterLength) return false;
    if (kind_ == TransportKind::kCaptureKsProperty) {
      uint8_t buffer[kKsRegisterBufferLength] = {};
      // The value call carries no register number, so the select must succeed first.
      if (!SelectRegister(*r)) return false;
      if (!Call(kPropertyRegisterValue, kKsFlagGet, buffer, sizeof buffer)) return false;
      std::memcpy(r->value, buffer + kKsHeaderLength, 4);
      return true;
    }
    uint8_t buffer[kKsI2cBufferLength] = {};
    // One byte is sent, the register number, and r->length bytes are asked for. The answer is
    // taken from the same payload offset that held the register number.
    PutTransfer(buffer, kReceiverBridgeSlave, 1, r->length);
    buffer[kKsI2cPayloadOffset] = r->reg;
    if (!Call(kPropertyReceiverI2c, kKsFlagGet, buffer, sizeof buffer)) return false;
    std::memcpy(r->value, buffer + kKsI2cPayloadOffset, r->length);
    return true;
  }

  bool WriteRegister(const RegisterRequest& r) override {
    if (r.length > kMaxRegisterLength) return false;
    if (kind_ == TransportKind::kCaptureKsProperty) {
      uint8_t buffer[kKsRegisterBufferLength] = {};
      if (!SelectRegister(r)) return false;
      std::memcpy(buffer + kKsHeaderLength, r.value, 4);
      return Call(kPropertyRegisterValue, kKsFlagSet, buffer, sizeof buffer);
    }
    uint8_t buffer[kKsI2cBufferLength] = {};
    // The count includes the register byte: a two-byte value gives 3, and nothing is read back.
    PutTransfer(buffer, kReceiverBridgeSlave, r.length + 1u, 0);
    buffer[kKsI2cPayloadOffset] = r.reg;
    std::memcpy(buffer + kKsI2cPayloadOffset + 1, r.value, r.length);
    return Call(kPropertyReceiverI2c, kKsFlagSet, buffer, sizeof buffer);
  }

  bool I2cRead(I2cRequest* r) override {
    // The uint8_t lengths add up as int, so 200 and 100 make 300, not 44, before the comparison.
    if (r->addressLength + r->dataLength > MaxI2cBytes()) return false;
    uint8_t buffer[kKsI2cBufferLength] = {};
    PutTransfer(buffer, r->slave, r->addressLength, r->dataLength);
    // The address goes in by its length alone; kI2cFlagAddress is not consulted on these channels.
    std::memcpy(buffer + kKsI2cPayloadOffset, r->address, r->addressLength);
    if (kind_ == TransportKind::kCaptureKsProperty) {
      if (!Call(kPropertyI2cReadSetup, kKsFlagSet, buffer, sizeof buffer)) return false;
      // The setup data is cleared so the data call starts from zeros; Call writes the header
      // again.
      std::memset(buffer, 0, sizeof buffer);
      if (!Call(kPropertyI2cData, kKsFlagGet, buffer, sizeof buffer)) return false;
    } else if (!Call(kPropertyReceiverI2c, kKsFlagGet, buffer, sizeof buffer)) {
      return false;
    }
    std::memcpy(r->data, buffer + kKsI2cPayloadOffset, r->dataLength);
    return true;
  }

  bool I2cWrite(const I2cRequest& r) override {
    const uint32_t count = r.addressLength + r.dataLength;
    if (count > MaxI2cBytes()) return false;
    uint8_t buffer[kKsI2cBufferLength] = {};
    PutTransfer(buffer, r.slave, count, 0);
    std::memcpy(buffer + kKsI2cPayloadOffset, r.address, r.addressLength);
    // Data follows the address directly: one address byte and two data bytes give a count of 3,
    // with the data starting one byte into the payload.
    std::memcpy(buffer + kKsI2cPayloadOffset + r.addressLength, r.data, r.dataLength);
    const uint32_t property =
        kind_ == TransportKind::kCaptureKsProperty ? kPropertyI2cData : kPropertyReceiverI2c;
    return Call(property, kKsFlagSet, buffer, sizeof buffer);
  }

  void Close() override { control_.Reset(); }

 private:
  const platform::Guid& Set() const {
    return kind_ == TransportKind::kCaptureKsProperty ? kCapturePropertySet : kReceiverPropertySet;
  }

  // Fills the header into the zeroed buffer and makes the call; the byte
  // count the driver returns is not needed.
  bool Call(uint32_t property, uint32_t flags, uint8_t* buffer, uint32_t length) {
    // After Close the pointer is null, and requests fail here instead of reaching the driver.
    if (!control_) return false;
    PutGuid(buffer, Set());
    Put32(buffer + 16, property);
    Put32(buffer + 20, flags);
    uint32_t returned = 0;
    return platform::Succeeded(control_->KsProperty(buffer, length, buffer, length, &returned));
  }

  bool SelectRegister(const RegisterRequest& r) {
    uint8_t buffer[kKsRegisterBufferLength] = {};
    // Register 0x0A with length 2 becomes 0x0A02: register in the second byte, size code in the
    // lowest.
    Put32(buffer + kKsHeaderLength, r.reg * 256u + SizeCode(r.length));
    return Call(kPropertyRegisterSelect, kKsFlagSet, buffer, sizeof buffer);
  }

  static void PutTransfer(uint8_t* buffer, uint32_t slave, uint32_t count, uint32_t readCount) {
    Put32(buffer + 24, slave);
    Put32(buffer + 28, count);
    Put32(buffer + 32, readCount);
  }

  TransportKind kind_;
  ComPtr<platform::IKsControl> control_;
};

}  // namespace

std::unique_ptr<Transport> MakeKsTransport(TransportKind kind,
                                           ComPtr<platform::IKsControl> control) {
  return std::make_unique<KsTransport>(kind, std::move(control));
}

}  // namespace lv::bridge
