// The requests bridge control hands to a transport, the transport
// interface, and the state of bridge control's connection.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace lv::bridge {

enum class TransportKind : uint8_t {
  kNone = 0,
  kExtensionUnit = 1,
  kHidReports = 2,
  kCaptureKsProperty = 3,
  kReceiverKsProperty = 4,
};

inline constexpr uint8_t kMaxRegisterLength = 4;
inline constexpr uint8_t kI2cBufferLength = 64;

struct RegisterRequest {
  uint8_t reg = 0;
  uint8_t length = 0;     // 1, 2 or 4 value bytes (3 is carried like 1 where sizes are coded)
  uint8_t value[4] = {};  // least significant byte first
};

struct I2cRequest {
  uint16_t flags = 0;  // bit 0: address bytes present; 0x10 from the I2C mode
  uint16_t slave = 0;  // 8-bit write-form address in the low byte
  uint8_t address[kI2cBufferLength] = {};
  uint8_t addressLength = 0;
  uint8_t data[kI2cBufferLength] = {};
  uint8_t dataLength = 0;
};

inline constexpr uint16_t kI2cFlagAddress = 0x01;
inline constexpr uint16_t kI2cFlagMode = 0x10;

// Whether the request's address bytes go on the wire of the block-based
// transports (extension unit, HID reports).
inline bool AddressPresent(const I2cRequest& r) {
  return r.addressLength != 0 && (r.flags & kI2cFlagAddress) != 0;
}

// One control channel. Each primitive reports success (true) or failure.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual TransportKind Kind() const = 0;
  // Address plus data bytes one I2C transfer may carry on this channel's wire.
  virtual uint32_t MaxI2cBytes() const = 0;
  virtual bool ReadRegister(RegisterRequest* request) = 0;
  virtual bool WriteRegister(const RegisterRequest& request) = 0;
  virtual bool I2cRead(I2cRequest* request) = 0;
  virtual bool I2cWrite(const I2cRequest& request) = 0;
  // Why the last primitive failed, where the channel knows more than that
  // a call into the system failed (which the platform reports itself):
  // "the bridge reported the I2C transfer as failed". Null otherwise.
  virtual const char* FailureDetail() const { return nullptr; }
  // Releases what the transport holds, in the order its kind requires.
  // Idempotent; the destructor closes a transport still open.
  virtual void Close() = 0;
};

// After an I2C transfer over a block-based channel (extension unit, HID
// reports): null when the bridge's status register says it went through,
// else why not. A status that cannot be read is no proof that the transfer
// went through, so it fails the transfer.
const char* I2cStatusFailure(Transport& transport);

struct BridgeState {
  int32_t open = 0;
  TransportKind kind = TransportKind::kNone;
  std::unique_ptr<Transport> transport;
  std::unique_ptr<platform::NamedMutex> mutex;
  uint8_t i2cFlags = 0;
};

// The four discoveries, tried in this order by BridgeControl::Open, each on
// the devices of `platform`. Each returns the transport it found, or null.
std::unique_ptr<Transport> DiscoverHidReports(const platform::Platform& platform);
std::unique_ptr<Transport> DiscoverExtensionUnit(const platform::Platform& platform);
std::unique_ptr<Transport> DiscoverCaptureKsProperty(const platform::Platform& platform);
std::unique_ptr<Transport> DiscoverReceiverKsProperty(const platform::Platform& platform);

}  // namespace lv::bridge
