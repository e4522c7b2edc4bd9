// The I2C block shared by the extension unit and the HID reports: slave,
// number of bytes, completion byte, then the address bytes (when the
// request carries them) and the data bytes.
#include <cstring>

#include "bridge/transports.h"
#include "hardware/bridge_registers.h"

namespace lv::bridge {

uint32_t I2cBlockLength(const I2cRequest& request) {
  return 3u + (AddressPresent(request) ? request.addressLength : 0u) + request.dataLength;
}

void BuildI2cBlock(const I2cRequest& request, uint8_t* out) {
  out[0] = static_cast<uint8_t>(request.slave);
  out[1] = static_cast<uint8_t>(request.addressLength + request.dataLength);
  // A transfer with data always ends with a stop. An address-only write
  // ends with one only in the 0x10 mode; otherwise the bridge keeps the bus
  // for the read that follows.
  out[2] = request.dataLength != 0 ? 1 : ((request.flags & kI2cFlagMode) != 0 ? 1 : 0);
  uint32_t at = 3;
  if (AddressPresent(request)) {
    std::memcpy(out + at, request.address, request.addressLength);
    at += request.addressLength;
  }
  std::memcpy(out + at, request.data, request.dataLength);
}

const char* I2cStatusFailure(Transport& transport) {
  RegisterRequest status;
  status.reg = hardware::kBridgeStatus;
  status.length = 1;
  if (!transport.ReadRegister(&status)) return "the bridge's I2C status could not be read";
  if ((status.value[0] & hardware::kBridgeStatusI2cFailed) != 0) {
    return "the bridge reported the I2C transfer as failed";
  }
  return nullptr;
}

}  // namespace lv::bridge
