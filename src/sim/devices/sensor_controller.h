// The controller on the camera board at I2C slave 0xBA: 256 byte
// registers behind an auto-incrementing register pointer, with the
// power-on values the camera model expects, the restore command, a one-shot
// white balance and a device-side auto exposure. Time-driven behaviour is
// worked out lazily from the time passed in, whenever registers are looked
// at. Not thread-safe: the bridge world's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hardware/sensor_registers.h"
#include "sim/devices/sensor_state.h"

namespace lv::sim {

class SensorController {
 public:
  // A one-shot white balance is done this long after its start.
  static constexpr uint64_t kWhiteBalanceMs = 120;
  // The auto-exposure loop takes one step per frame time.
  static constexpr uint64_t kAeStepMs = 33;
  static constexpr uint16_t kAeMaxGain = 128;

  // Power-on state, including the exposure-limit strap (0x06).
  void PowerOn(uint64_t now);

  // One I2C write: the first byte selects the register, the rest are
  // written from there on.
  void I2cWrite(const uint8_t* bytes, size_t count, uint64_t now);
  // One I2C read from the register pointer on.
  void I2cRead(uint8_t* out, size_t count, uint64_t now);

  // Direct access for tests: no command effects, no event lines.
  uint8_t Peek(uint8_t reg, uint64_t now);
  void Poke(uint8_t reg, uint8_t value, uint64_t now);
  void SetWhiteBalanceResult(uint8_t gain1, uint8_t gain3);

  SensorState State(uint64_t now);

 private:
  void RestoreDefaults();
  void Write(uint8_t reg, uint8_t value, uint64_t now);
  // Runs the white balance and the exposure loop up to `now`.
  void Advance(uint64_t now);
  void AeStep();
  uint16_t Pair(hardware::RegisterPair pair) const;
  void SetPair(hardware::RegisterPair pair, uint16_t value);

  uint8_t regs_[256] = {};
  uint8_t pointer_ = 0;
  bool whiteBalanceRunning_ = false;
  uint64_t whiteBalanceDoneAt_ = 0;
  uint8_t whiteBalanceGain1_ = 62;
  uint8_t whiteBalanceGain3_ = 41;
  uint64_t aeLast_ = 0;
};

}  // namespace lv::sim
