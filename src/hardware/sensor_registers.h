// The controller on the camera board as both ends of its I2C bus know it:
// the slave address, the registers the camera model uses and the values it
// writes to them. Every register is 8 bits wide; a 16-bit quantity takes
// two, its high byte in the lower-numbered one.
#pragma once

#include <cstdint>

namespace lv::hardware {

// The controller's I2C address in its 8-bit (write) form.
inline constexpr uint8_t kSensorSlave = 0xBA;

// Two registers that hold one 16-bit quantity.
struct RegisterPair {
  uint8_t high;
  uint8_t low;
};

namespace sensor {

inline constexpr uint8_t kMonochrome = 0x01;      // kOn: grey output
inline constexpr uint8_t kExposureLimit = 0x06;   // see ExposureMaximum; never written
inline constexpr uint8_t kAutoExposure = 0x07;    // kOn: the device runs its exposure loop
inline constexpr uint8_t kWhiteBalance = 0x08;    // kOn starts a one-shot white balance
inline constexpr uint8_t kSaturation = 0x42;      // 0..15
inline constexpr uint8_t kContrast = 0x43;        // 0..15
inline constexpr uint8_t kAeTarget = 0x44;        // 0..15, what the exposure loop aims at
inline constexpr uint8_t kChannelGain3 = 0x45;    // 0..99
inline constexpr uint8_t kChannelGain1 = 0x47;    // 0..99
inline constexpr uint8_t kGammaSelection = 0x48;  // the device's gamma curve 0..2
inline constexpr uint8_t kCommand = 0x71;         // keeps no value; see kRestoreDefaults

// Exposure in tenths of a millisecond, and analog gain in register units.
inline constexpr RegisterPair kExposure{0x0C, 0x0D};
inline constexpr RegisterPair kAnalogGain{0x0E, 0x0F};

// The switches (monochrome, auto exposure, white balance) are on exactly
// when they hold 1.
inline constexpr uint8_t kOff = 0;
inline constexpr uint8_t kOn = 1;
// Written to kCommand: the device restores its default settings.
inline constexpr uint8_t kRestoreDefaults = 0x55;

// The longest exposure, in tenths of a millisecond, that the value of
// kExposureLimit allows: 33.2 ms when it is set, 39.9 ms when it is 0.
inline constexpr uint16_t kExposureMaximumLimited = 332;
inline constexpr uint16_t kExposureMaximumFull = 399;
constexpr uint16_t ExposureMaximum(uint8_t limit) {
  return limit != 0 ? kExposureMaximumLimited : kExposureMaximumFull;
}

}  // namespace sensor

// The bytes of a 16-bit quantity as they are sent, high register first:
// the quotient and remainder by 256 with C's truncating division, each cut
// to 8 bits, so that a value outside 0..65535 goes out as the model has
// always sent it.
constexpr uint8_t HighByte(int32_t value) {
  return static_cast<uint8_t>(value / 256);
}
constexpr uint8_t LowByte(int32_t value) {
  return static_cast<uint8_t>(value % 256);
}
// The quantity two registers hold.
constexpr uint16_t Join16(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>(high << 8 | low);
}

}  // namespace lv::hardware
