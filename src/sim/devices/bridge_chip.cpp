// Event lines written here (bytes in hex):
//   bridge.read <reg> <length> [<value bytes>]     a register read
//   bridge.read <reg> <length> failed
//   bridge.write <reg> <length> [<value bytes>]    a register write
//   bridge.write <reg> <length> failed
//   i2c.write <slave> [<bytes>] stop|nostop ack|nack
//   i2c.read <slave> [<address bytes>] <count> [<bytes read>] ack|nack
// On the wire of an I2C write the register address is just the first
// byte(s); the sensor's own lines (sensor.write, sensor.read) tell which
// registers were reached.
// Faults taken here:
//   bridge.read <reg>    reading that register (two hex digits) fails
//   bridge.write <reg>   writing that register fails
//   i2c.nack             the next transfer is not acknowledged
#include "sim/devices/bridge_chip.h"

#include <cstring>
#include <string>

#include "sim/devices/event_log.h"
#include "sim/devices/faults.h"

namespace lv::sim {
namespace {

bool RangeOk(uint8_t reg, uint8_t length) {
  return length >= 1 && length <= 4 && reg + length <= 256;
}

}  // namespace

void BridgeChip::PowerOn(uint64_t now) {
  std::memset(regs_, 0, sizeof regs_);
  regs_[hardware::kBridgeProbe] = kChipId;
  sensor_.PowerOn(now);
}

bool BridgeChip::ReadRegister(uint8_t reg, uint8_t length, uint8_t* value) {
  const std::string head = "bridge.read " + Hex2(reg) + " " + std::to_string(length);
  if (!RangeOk(reg, length) || TakeFault("bridge.read " + Hex2(reg))) {
    Record(head + " failed");
    return false;
  }
  std::memcpy(value, regs_ + reg, length);
  Record(head + " " + Bracketed(value, length));
  return true;
}

bool BridgeChip::WriteRegister(uint8_t reg, uint8_t length, const uint8_t* value) {
  const std::string head = "bridge.write " + Hex2(reg) + " " + std::to_string(length);
  if (!RangeOk(reg, length) || TakeFault("bridge.write " + Hex2(reg))) {
    Record(head + " failed");
    return false;
  }
  Record(head + " " + Bracketed(value, length));
  for (uint8_t i = 0; i < length; ++i) {
    const int r = reg + i;
    // Status and chip id are read-only.
    if (r == hardware::kBridgeStatus || r == hardware::kBridgeProbe) continue;
    regs_[r] = value[i];
  }
  return true;
}

bool BridgeChip::I2cWrite(uint8_t slave, const uint8_t* bytes, size_t count, bool stop,
                          uint64_t now) {
  const bool ack = slave == hardware::kSensorSlave && !TakeFault("i2c.nack");
  Record("i2c.write " + Hex2(slave) + " " + Bracketed(bytes, count) + (stop ? " stop" : " nostop") +
         (ack ? " ack" : " nack"));
  if (ack) sensor_.I2cWrite(bytes, count, now);
  SetStatus(ack);
  return ack;
}

bool BridgeChip::I2cRead(uint8_t slave, const uint8_t* address, size_t addressCount, uint8_t* out,
                         size_t count, uint64_t now) {
  const bool ack = slave == hardware::kSensorSlave && !TakeFault("i2c.nack");
  if (ack) {
    if (addressCount != 0) sensor_.I2cWrite(address, addressCount, now);
    sensor_.I2cRead(out, count, now);
  } else {
    std::memset(out, 0, count);
  }
  Record("i2c.read " + Hex2(slave) + " " + Bracketed(address, addressCount) + " " +
         std::to_string(count) + " " + Bracketed(out, count) + (ack ? " ack" : " nack"));
  SetStatus(ack);
  return ack;
}

void BridgeChip::SetStatus(bool acknowledged) {
  if (acknowledged) {
    regs_[hardware::kBridgeStatus] =
        static_cast<uint8_t>(regs_[hardware::kBridgeStatus] & ~hardware::kBridgeStatusI2cFailed);
  } else {
    regs_[hardware::kBridgeStatus] =
        static_cast<uint8_t>(regs_[hardware::kBridgeStatus] | hardware::kBridgeStatusI2cFailed);
  }
}

}  // namespace lv::sim
