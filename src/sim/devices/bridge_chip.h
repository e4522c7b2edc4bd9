// The USB bridge chip: its byte registers and its I2C master. Every
// control endpoint of the world ends here once it has decoded its wire
// bytes. Not thread-safe: the bridge world's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hardware/bridge_registers.h"
#include "sim/devices/sensor_controller.h"

namespace lv::sim {

class BridgeChip {
 public:
  // What the identity register (hardware::kBridgeProbe) holds.
  static constexpr uint8_t kChipId = 0x5A;

  void PowerOn(uint64_t now);

  // 1 to 4 value bytes, least significant first, from consecutive
  // registers. False for a bad length or range (or an armed fault).
  bool ReadRegister(uint8_t reg, uint8_t length, uint8_t* value);
  bool WriteRegister(uint8_t reg, uint8_t length, const uint8_t* value);

  // One transfer on the I2C bus; true when the slave acknowledged. The
  // status register records the outcome. `stop` false keeps the bus for a
  // following read.
  bool I2cWrite(uint8_t slave, const uint8_t* bytes, size_t count, bool stop, uint64_t now);
  // A read, after an address phase with `address` when addressCount is not
  // 0 (repeated start). On a missing acknowledgement `out` is zero-filled.
  bool I2cRead(uint8_t slave, const uint8_t* address, size_t addressCount, uint8_t* out,
               size_t count, uint64_t now);

  uint8_t Peek(uint8_t reg) const { return regs_[reg]; }
  void Poke(uint8_t reg, uint8_t value) { regs_[reg] = value; }
  SensorController& Sensor() { return sensor_; }

 private:
  void SetStatus(bool acknowledged);

  uint8_t regs_[256] = {};
  SensorController sensor_;
};

}  // namespace lv::sim
