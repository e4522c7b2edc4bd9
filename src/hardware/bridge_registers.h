// The USB bridge chip's own byte registers that the library touches, as the
// library and the simulated chip both know them.
#pragma once

#include <cstdint>

namespace lv::hardware {

// kBridgeStatusI2cFailed is set after an I2C transfer that the slave did
// not acknowledge.
inline constexpr uint8_t kBridgeStatus = 0x05;
inline constexpr uint8_t kBridgeStatusI2cFailed = 0x10;

// Bit 2 selects the I2C mode in which the camera controller is reached: it
// is set before every sensor transfer.
inline constexpr uint8_t kBridgeMode = 0x06;
inline constexpr uint8_t kBridgeModeI2cBit = 0x04;

// The chip's identity, read when a kernel-streaming channel is tried: a
// channel that answers it reaches the chip.
inline constexpr uint8_t kBridgeProbe = 0x0A;

}  // namespace lv::hardware
