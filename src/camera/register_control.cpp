// Settings that live in the camera controller's registers: analog gain,
// exposure, auto exposure and its target, the device's own defaults. Every
// access is one transfer through bridge control; 16-bit values are two
// registers, high byte first.
#include <cmath>

#include "bridge/bridge_control.h"
#include "camera/lumenvista_camera.h"
#include "imaging/tone_curves.h"
#include "platform/platform.h"

namespace lv {

void LumenvistaCamera::WriteSensor(uint8_t reg, uint8_t value) {
  (void)bridge::SensorWriteRegister(reg, value);
}

// A failed read leaves the byte as it was: the state then keeps its value.
uint8_t LumenvistaCamera::ReadSensor(uint8_t reg, uint8_t previous) {
  uint8_t value = previous;
  (void)bridge::SensorReadRegister(reg, &value);
  return value;
}

int32_t LumenvistaCamera::WriteRegister(uint8_t reg, uint8_t value, int32_t unused) {
  (void)unused;
  WriteSensor(reg, value);
  return 0;
}

int32_t LumenvistaCamera::Sleep(int32_t milliseconds) {
  platform::Sleep(milliseconds);
  return 0;
}

int32_t LumenvistaCamera::SetAnaloggain(int32_t gain) {
  analogGain_.value = static_cast<uint16_t>(gain);
  WriteSensor(0x0E, static_cast<uint8_t>(gain / 256));
  WriteSensor(0x0F, static_cast<uint8_t>(gain % 256));
  Sleep(20);
  return 0;
}

void LumenvistaCamera::RefreshExposureLimits() {
  const uint8_t selector = ReadSensor(0x06, exposure_.maximum == 332 ? 1 : 0);
  const uint8_t high = ReadSensor(0x0C, static_cast<uint8_t>(exposure_.value >> 8));
  const uint8_t low = ReadSensor(0x0D, static_cast<uint8_t>(exposure_.value & 0xFF));
  exposure_.maximum = selector != 0 ? 332 : 399;
  exposure_.minimum = 0;
  exposure_.value = static_cast<uint16_t>(high * 256 + low);
}

int32_t LumenvistaCamera::SetExposure(float milliseconds) {
  // Tenths of a millisecond, truncated; the float's own error shows (2.3
  // gives 22), which stored configuration sets allow for.
  const double tenths = std::trunc(static_cast<double>(milliseconds) * 10.0);
  int32_t count = 0;
  if (tenths > exposure_.maximum) {
    count = exposure_.maximum;
  } else if (tenths < exposure_.minimum || std::isnan(tenths)) {
    count = exposure_.minimum;
  } else {
    count = static_cast<int32_t>(tenths);
  }
  exposure_.value = static_cast<uint16_t>(count);
  WriteSensor(0x0C, static_cast<uint8_t>(count / 256));
  WriteSensor(0x0D, static_cast<uint8_t>(count % 256));
  Sleep(10);
  return 0;
}

int32_t LumenvistaCamera::SetDefaultConfiguration() {
  WriteSensor(0x71, 0x55);
  Sleep(400);
  saturation_.value = ReadSensor(0x42, saturation_.value);
  contrast_.value = ReadSensor(0x43, contrast_.value);
  channelGain1_.value = ReadSensor(0x47, channelGain1_.value);
  channelGain3_.value = ReadSensor(0x45, channelGain3_.value);
  gammaSelection_ = ReadSensor(0x48, gammaSelection_);
  const uint8_t high = ReadSensor(0x0E, static_cast<uint8_t>(analogGain_.value >> 8));
  const uint8_t low = ReadSensor(0x0F, static_cast<uint8_t>(analogGain_.value & 0xFF));
  analogGain_.value = static_cast<uint16_t>(high * 256 + low);
  RefreshExposureLimits();
  return 0;
}

void LumenvistaCamera::SetAutoExposure(uint8_t on) {
  autoExposure_ = on;
  WriteSensor(0x07, on != 0 ? 1 : 0);
  Sleep(400);
  if (autoExposure_ == 0) {
    // Adopt what the device's own exposure loop left behind.
    uint8_t high = ReadSensor(0x0E, static_cast<uint8_t>(analogGain_.value >> 8));
    uint8_t low = ReadSensor(0x0F, static_cast<uint8_t>(analogGain_.value & 0xFF));
    analogGain_.value = static_cast<uint16_t>(high * 256 + low);
    high = ReadSensor(0x0C, static_cast<uint8_t>(exposure_.value >> 8));
    low = ReadSensor(0x0D, static_cast<uint8_t>(exposure_.value & 0xFF));
    exposure_.value = static_cast<uint16_t>(high * 256 + low);
  }
  // The active stretch tables follow the last frame's upper level; the
  // decode lock keeps them from changing under a decode.
  std::lock_guard lock(decodeLock_);
  for (auto& s : stretch_) BuildStretchCurve(0, stretchHigh_, s.Active(), 256);
}

void LumenvistaCamera::SetAETarget(int32_t target) {
  if (target < aeTarget_.minimum || target > aeTarget_.maximum) return;
  aeTarget_.value = static_cast<uint8_t>(target);
  WriteSensor(0x44, static_cast<uint8_t>(target));
}

}  // namespace lv
