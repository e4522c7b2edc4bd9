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

struct Default {
  uint8_t reg;
  uint8_t value;
};

// The user-settable registers and their power-on values; the restore
// command brings back exactly these.
constexpr Default kDefaults[] = {
    {SensorController::kRegMonochrome, 0},   {SensorController::kRegAutoExposure, 0},
    {SensorController::kRegWhiteBalance, 0}, {SensorController::kRegExposureHigh, 0},
    {SensorController::kRegExposureLow, 20}, {SensorController::kRegGainHigh, 0},
    {SensorController::kRegGainLow, 20},     {SensorController::kRegSaturation, 6},
    {SensorController::kRegContrast, 8},     {SensorController::kRegAeTarget, 12},
    {SensorController::kRegGain3, 50},       {SensorController::kRegGain1, 50},
    {SensorController::kRegGamma, 1},        {SensorController::kRegCommand, 0},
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
  regs_[kRegExposureLimit] = 1;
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
    case kRegCommand:
      // A command register: it keeps no value.
      if (value == kCommandRestore) {
        Record("sensor.restore");
        RestoreDefaults();
      }
      return;
    case kRegWhiteBalance:
      if (value == 1) {
        Record("sensor.whitebalance start");
        whiteBalanceRunning_ = true;
        whiteBalanceDoneAt_ = now + kWhiteBalanceMs;
        regs_[reg] = 1;
      } else {
        whiteBalanceRunning_ = false;
        regs_[reg] = 0;
      }
      return;
    case kRegAutoExposure:
      if (regs_[reg] != 1 && value == 1) aeLast_ = now;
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
  if (reg == kRegAutoExposure && regs_[reg] != 1 && value == 1) aeLast_ = now;
  regs_[reg] = value;
}

void SensorController::SetWhiteBalanceResult(uint8_t gain1, uint8_t gain3) {
  whiteBalanceGain1_ = gain1;
  whiteBalanceGain3_ = gain3;
}

SensorState SensorController::State(uint64_t now) {
  Advance(now);
  SensorState s;
  s.exposure = Pair(kRegExposureHigh);
  s.analogGain = Pair(kRegGainHigh);
  s.contrast = regs_[kRegContrast];
  s.saturation = regs_[kRegSaturation];
  s.gain1 = regs_[kRegGain1];
  s.gain3 = regs_[kRegGain3];
  s.gamma = regs_[kRegGamma];
  s.monochrome = regs_[kRegMonochrome] == 1;
  s.autoExposure = regs_[kRegAutoExposure] == 1;
  s.aeTarget = regs_[kRegAeTarget];
  return s;
}

void SensorController::Advance(uint64_t now) {
  if (whiteBalanceRunning_ && now >= whiteBalanceDoneAt_) {
    regs_[kRegGain1] = whiteBalanceGain1_;
    regs_[kRegGain3] = whiteBalanceGain3_;
    regs_[kRegWhiteBalance] = 0;
    whiteBalanceRunning_ = false;
  }
  if (regs_[kRegAutoExposure] != 1 || now < aeLast_) {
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
  const uint32_t limit = regs_[kRegExposureLimit] != 0 ? 332 : 399;
  uint32_t exposure = Pair(kRegExposureHigh);
  uint32_t gain = std::max<uint32_t>(Pair(kRegGainHigh), 1);
  const uint32_t goal = AeGoal(regs_[kRegAeTarget]);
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
  SetPair(kRegExposureHigh, static_cast<uint16_t>(exposure));
  SetPair(kRegGainHigh, static_cast<uint16_t>(gain));
}

uint16_t SensorController::Pair(uint8_t high) const {
  return static_cast<uint16_t>(regs_[high] << 8 | regs_[high + 1]);
}

void SensorController::SetPair(uint8_t high, uint16_t value) {
  regs_[high] = static_cast<uint8_t>(value >> 8);
  regs_[high + 1] = static_cast<uint8_t>(value);
}

}  // namespace lv::sim
