// Event lines written here:
//   sensor.write <reg> <value>      a register written over I2C (hex)
//   sensor.read <reg> <value>       a register read over I2C (hex)
//   sensor.restore                  0x55 written to 0x71: defaults restored
//   sensor.whitebalance start       1 written to 0x08
#include "sim/devices/sensor_controller.h"

#include <algorithm>

#include "sim/devices/event_log.h"

namespace lv::sim {
namespace {

namespace sensor = hardware::sensor;

struct Default {
  uint8_t reg;
  uint8_t value;
};

// The user-settable registers and their power-on values; the restore
// command brings back exactly these.
constexpr Default kDefaults[] = {
    {sensor::kMonochrome, 0},      {sensor::kAutoExposure, 0},  {sensor::kWhiteBalance, 0},
    {sensor::kExposure.high, 0},   {sensor::kExposure.low, 20}, {sensor::kAnalogGain.high, 0},
    {sensor::kAnalogGain.low, 20}, {sensor::kSaturation, 6},    {sensor::kContrast, 8},
    {sensor::kAeTarget, 12},       {sensor::kChannelGain3, 50}, {sensor::kChannelGain1, 50},
    {sensor::kGammaSelection, 1},  {sensor::kCommand, 0},
};

// Brightness the scene gives at an exposure (tenths of a millisecond) and
// an analog gain, and what the loop aims at for a target 0..15.
uint32_t Brightness(uint32_t exposure, uint32_t gain) {
  return exposure * gain / 16;
}
uint32_t AeGoal(uint8_t target) {
  return 32u * (std::min<uint32_t>(target, 15) + 1);
}

}  // namespace

void SensorController::PowerOn(uint64_t now) {
  std::fill(std::begin(regs_), std::end(regs_), uint8_t{0});
  // The exposure-limit strap is not a setting: restore leaves it alone.
  regs_[sensor::kExposureLimit] = 1;
  RestoreDefaults();
  pointer_ = 0;
  whiteBalanceGain1_ = 62;
  whiteBalanceGain3_ = 41;
  aeLast_ = now;
}

void SensorController::RestoreDefaults() {
  for (const Default& d : kDefaults) regs_[d.reg] = d.value;
  whiteBalanceRunning_ = false;
}

void SensorController::I2cWrite(const uint8_t* bytes, size_t count, uint64_t now) {
  if (count == 0) return;
  Advance(now);
  pointer_ = bytes[0];
  for (size_t i = 1; i < count; ++i) Write(pointer_++, bytes[i], now);
}

void SensorController::I2cRead(uint8_t* out, size_t count, uint64_t now) {
  Advance(now);
  for (size_t i = 0; i < count; ++i) {
    out[i] = regs_[pointer_];
    Record("sensor.read " + Hex2(pointer_) + " " + Hex2(out[i]));
    ++pointer_;
  }
}

void SensorController::Write(uint8_t reg, uint8_t value, uint64_t now) {
  Record("sensor.write " + Hex2(reg) + " " + Hex2(value));
  switch (reg) {
    case sensor::kCommand:
      // A command register: it keeps no value.
      if (value == sensor::kRestoreDefaults) {
        Record("sensor.restore");
        RestoreDefaults();
      }
      return;
    case sensor::kWhiteBalance:
      if (value == sensor::kOn) {
        Record("sensor.whitebalance start");
        whiteBalanceRunning_ = true;
        whiteBalanceDoneAt_ = now + kWhiteBalanceMs;
        regs_[reg] = sensor::kOn;
      } else {
        whiteBalanceRunning_ = false;
        regs_[reg] = sensor::kOff;
      }
      return;
    case sensor::kAutoExposure:
      if (regs_[reg] != sensor::kOn && value == sensor::kOn) aeLast_ = now;
      regs_[reg] = value;
      return;
    default:
      regs_[reg] = value;
  }
}

uint8_t SensorController::Peek(uint8_t reg, uint64_t now) {
  Advance(now);
  return regs_[reg];
}

void SensorController::Poke(uint8_t reg, uint8_t value, uint64_t now) {
  Advance(now);
  if (reg == sensor::kAutoExposure && regs_[reg] != sensor::kOn && value == sensor::kOn) {
    aeLast_ = now;
  }
  regs_[reg] = value;
}

void SensorController::SetWhiteBalanceResult(uint8_t gain1, uint8_t gain3) {
  whiteBalanceGain1_ = gain1;
  whiteBalanceGain3_ = gain3;
}

SensorState SensorController::State(uint64_t now) {
  Advance(now);
  SensorState s;
  s.exposure = Pair(sensor::kExposure);
  s.analogGain = Pair(sensor::kAnalogGain);
  s.contrast = regs_[sensor::kContrast];
  s.saturation = regs_[sensor::kSaturation];
  s.gain1 = regs_[sensor::kChannelGain1];
  s.gain3 = regs_[sensor::kChannelGain3];
  s.gamma = regs_[sensor::kGammaSelection];
  s.monochrome = regs_[sensor::kMonochrome] == sensor::kOn;
  s.autoExposure = regs_[sensor::kAutoExposure] == sensor::kOn;
  s.aeTarget = regs_[sensor::kAeTarget];
  return s;
}

void SensorController::Advance(uint64_t now) {
  if (whiteBalanceRunning_ && now >= whiteBalanceDoneAt_) {
    regs_[sensor::kChannelGain1] = whiteBalanceGain1_;
    regs_[sensor::kChannelGain3] = whiteBalanceGain3_;
    regs_[sensor::kWhiteBalance] = sensor::kOff;
    whiteBalanceRunning_ = false;
  }
  if (regs_[sensor::kAutoExposure] != sensor::kOn || now < aeLast_) {
    aeLast_ = now;
    return;
  }
  // Far beyond convergence more steps change nothing; the cap keeps a
  // look after a long pause cheap.
  const uint64_t steps = (now - aeLast_) / kAeStepMs;
  for (uint64_t i = 0; i < std::min<uint64_t>(steps, 600); ++i) AeStep();
  aeLast_ += steps * kAeStepMs;
}

// One step of the loop: the exposure moves a quarter of the way towards
// the value that would meet the goal, within its limit; the gain makes up
// for what the exposure cannot reach, and comes back down first when the
// picture is too bright.
void SensorController::AeStep() {
  const uint32_t limit = sensor::ExposureMaximum(regs_[sensor::kExposureLimit]);
  uint32_t exposure = Pair(sensor::kExposure);
  uint32_t gain = std::max<uint32_t>(Pair(sensor::kAnalogGain), 1);
  const uint32_t goal = AeGoal(regs_[sensor::kAeTarget]);
  const uint32_t level = Brightness(exposure, gain);
  const bool dark = level * 16 < goal * 15;
  const bool bright = level * 16 > goal * 17;
  if (!dark && !bright) return;
  if (bright && gain > 20) {
    --gain;
  } else {
    const uint32_t wanted = std::clamp<uint32_t>(goal * 16 / gain, 1, limit);
    const uint32_t current = std::clamp<uint32_t>(exposure, 1, limit);
    const uint32_t step =
        std::max<uint32_t>(1, (wanted > current ? wanted - current : current - wanted) / 4);
    if (wanted > current) {
      exposure = current + step;
    } else if (wanted < current) {
      exposure = current - step;
    } else {
      exposure = current;
      if (dark && gain < kAeMaxGain) ++gain;
    }
  }
  SetPair(sensor::kExposure, static_cast<uint16_t>(exposure));
  SetPair(sensor::kAnalogGain, static_cast<uint16_t>(gain));
}

uint16_t SensorController::Pair(hardware::RegisterPair pair) const {
  return hardware::Join16(regs_[pair.high], regs_[pair.low]);
}

void SensorController::SetPair(hardware::RegisterPair pair, uint16_t value) {
  regs_[pair.high] = hardware::HighByte(value);
  regs_[pair.low] = hardware::LowByte(value);
}

}  // namespace lv::sim
