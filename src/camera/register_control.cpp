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

namespace sensor = hardware::sensor;

void LumenvistaCamera::WriteSensor(uint8_t reg, uint8_t value) {
  (void)services_.bridge.SensorWriteRegister(reg, value);
}

// A failed read leaves the byte as it was: the state then keeps its value.
uint8_t LumenvistaCamera::ReadSensor(uint8_t reg, uint8_t previous) {
  uint8_t value = previous;
  (void)services_.bridge.SensorReadRegister(reg, &value);
  return value;
}

void LumenvistaCamera::WriteSensor16(hardware::RegisterPair reg, int32_t value) {
  WriteSensor(reg.high, hardware::HighByte(value));
  WriteSensor(reg.low, hardware::LowByte(value));
}

uint16_t LumenvistaCamera::ReadSensor16(hardware::RegisterPair reg, uint16_t previous) {
  const uint8_t high = ReadSensor(reg.high, hardware::HighByte(previous));
  const uint8_t low = ReadSensor(reg.low, hardware::LowByte(previous));
  return hardware::Join16(high, low);
}

int32_t LumenvistaCamera::WriteRegister(uint8_t reg, uint8_t value, int32_t unused) {
  (void)unused;
  WriteSensor(reg, value);
  return 0;
}

int32_t LumenvistaCamera::Sleep(int32_t milliseconds) {
  services_.platform.clock->Sleep(milliseconds);
  return 0;
}

int32_t LumenvistaCamera::SetAnaloggain(int32_t gain) {
  analogGain_.value = static_cast<uint16_t>(gain);
  WriteSensor16(sensor::kAnalogGain, gain);
  NoteSensorSettings();
  Sleep(hardware::settle::kAnalogGainMs);
  return 0;
}

void LumenvistaCamera::RefreshExposureLimits() {
  const uint8_t limit =
      ReadSensor(sensor::kExposureLimit, exposure_.maximum == sensor::kExposureMaximumLimited);
  const uint16_t exposure = ReadSensor16(sensor::kExposure, exposure_.value);
  exposure_.maximum = sensor::ExposureMaximum(limit);
  exposure_.minimum = 0;
  exposure_.value = exposure;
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
  WriteSensor16(sensor::kExposure, count);
  NoteSensorSettings();
  Sleep(hardware::settle::kExposureMs);
  return 0;
}

int32_t LumenvistaCamera::SetDefaultConfiguration() {
  WriteSensor(sensor::kCommand, sensor::kRestoreDefaults);
  Sleep(hardware::settle::kRestoreDefaultsMs);
  saturation_.value = ReadSensor(sensor::kSaturation, saturation_.value);
  contrast_.value = ReadSensor(sensor::kContrast, contrast_.value);
  channelGain1_.value = ReadSensor(sensor::kChannelGain1, channelGain1_.value);
  channelGain3_.value = ReadSensor(sensor::kChannelGain3, channelGain3_.value);
  gammaSelection_ = ReadSensor(sensor::kGammaSelection, gammaSelection_);
  analogGain_.value = ReadSensor16(sensor::kAnalogGain, analogGain_.value);
  RefreshExposureLimits();
  NoteSensorSettings();
  return 0;
}

void LumenvistaCamera::SetAutoExposure(uint8_t on) {
  autoExposure_ = on;
  WriteSensor(sensor::kAutoExposure, on != 0 ? sensor::kOn : sensor::kOff);
  Sleep(hardware::settle::kAutoExposureMs);
  if (autoExposure_ == 0) {
    // Adopt what the device's own exposure loop left behind.
    analogGain_.value = ReadSensor16(sensor::kAnalogGain, analogGain_.value);
    exposure_.value = ReadSensor16(sensor::kExposure, exposure_.value);
    NoteSensorSettings();
  }
  // The active stretch tables follow the last frame's upper level; the
  // decode lock keeps them from changing under a decode.
  std::lock_guard lock(decodeLock_);
  for (auto& s : stretch_) BuildStretchCurve(0, stretchHigh_, s.Active(), 256);
}

void LumenvistaCamera::SetAETarget(int32_t target) {
  if (target < aeTarget_.minimum || target > aeTarget_.maximum) return;
  aeTarget_.value = static_cast<uint8_t>(target);
  WriteSensor(sensor::kAeTarget, static_cast<uint8_t>(target));
}

}  // namespace lv
