// What the video part of the simulated world reads from the sensor
// controller to render its scene.
#pragma once

#include <cstdint>

namespace lv::sim {

struct SensorState {
  uint16_t exposure = 20;     // tenths of a millisecond (0x0C/0x0D)
  uint16_t analogGain = 20;   // 0x0E/0x0F
  uint8_t contrast = 8;       // 0x43
  uint8_t saturation = 6;     // 0x42
  uint8_t gain1 = 50;         // 0x47
  uint8_t gain3 = 50;         // 0x45
  uint8_t gamma = 1;          // 0x48
  bool monochrome = false;    // 0x01 == 1
  bool autoExposure = false;  // 0x07
  uint8_t aeTarget = 12;      // 0x44
};

// The sensor's registers as they are now (also advancing its device-side
// loops to the current time).
SensorState ReadSensorState();

}  // namespace lv::sim
