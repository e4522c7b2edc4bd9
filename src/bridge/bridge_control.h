// Bridge control: the connection to the USB bridge chip's control channel,
// bridge register and I2C transfers under the cross-process mutex, and the
// sensor-register glue the camera model calls.
#pragma once

#include <cstdint>

#include "bridge/transport.h"
#include "platform/platform.h"
#include "platform/result.h"

namespace lv::bridge {

using platform::HRESULT;

class BridgeControl {
 public:
  // Reaches the channels and the cross-process mutex through `platform`,
  // which outlives the object.
  explicit BridgeControl(const platform::Platform& platform);
  // Releases a channel still held.
  ~BridgeControl();
  BridgeControl(const BridgeControl&) = delete;
  BridgeControl& operator=(const BridgeControl&) = delete;

  // Discovers a control channel (closing any open one first). 1 when one
  // was found, else 0; stored as the open flag.
  int32_t Open();
  // Releases the channel by kind and uninitialises the object runtime
  // once. Leaves the open flag as it was.
  void Close();

  // The control channel found by the last Open, by the names the channels
  // go by: "hid", "xu", "ks", "receiver", or "none".
  const char* ChannelName() const;

  // Selects the bridge's I2C mode (register 6 bit 2: mode 1 clears it, any
  // other mode sets it) and the request flag 0x10. Does nothing when
  // closed.
  void SetI2cMode(uint8_t mode, uint32_t flag);

  // 0 or E_FAIL. A failed read leaves the output alone.
  HRESULT ReadRegister(uint8_t reg, uint8_t length, uint32_t* value);
  HRESULT WriteRegister(uint8_t reg, uint8_t length, const uint32_t* value);
  HRESULT I2cRead(uint8_t slave, uint8_t addressLength, const uint8_t* address, uint8_t dataLength,
                  uint8_t* data);
  HRESULT I2cWrite(uint8_t slave, uint8_t addressLength, const uint8_t* address, uint8_t dataLength,
                   const uint8_t* data);

  // The camera controller's registers at I2C slave 0xBA: one address byte
  // and one data byte, after the mode switch. Always 0; a failed read
  // leaves the caller's byte as it was.
  int32_t SensorWriteRegister(int32_t reg, int32_t value);
  int32_t SensorReadRegister(int32_t reg, uint8_t* value);

  // The connection as it stands (tests set up and look at it).
  BridgeState& State() { return state_; }

 private:
  const platform::Platform& platform_;
  BridgeState state_;
};

// How many register and I2C requests have failed in this process: for
// want of a channel, of the cross-process mutex (not made, or not taken in
// time) or of the channel's answer. The sensor glue hides every failure
// from its callers; this count is how they can still learn of one. It
// stops at its largest value.
uint32_t BridgeFailureCount();

inline constexpr const char* kBridgeMutexName = "Empia VideoClass HidClass Library";
inline constexpr int kBridgeMutexTimeoutMs = 1000;

}  // namespace lv::bridge
