// The setting descriptors of the camera and its static resolution table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace lv {

// A 16-bit setting: current value, minimum, maximum, step.
struct NumericControl {
  uint16_t value = 0;
  uint16_t minimum = 0;
  uint16_t maximum = 0;
  uint16_t step = 0;
};

// An 8-bit setting. Controls with tone curves own one 512-byte block: the
// active table (read by the frame path) and the staged table (written by
// the setters, committed at the start of the next decode).
struct ByteControl {
  uint8_t value = 0;
  uint8_t minimum = 0;
  uint8_t maximum = 0;
  uint8_t step = 0;
  uint8_t supported = 0;
  uint8_t changed = 0;
  std::unique_ptr<std::array<uint8_t, 512>> tables;

  uint8_t* Active() { return tables->data(); }
  uint8_t* Staged() { return tables->data() + 256; }
  const uint8_t* Active() const { return tables->data(); }
};

// Writes a query's value to the caller's output, when one is given.
inline void Put(int32_t* out, int32_t value) {
  if (out != nullptr) *out = value;
}

inline bool InRange(const ByteControl& c, int32_t value) {
  return value >= c.minimum && value <= c.maximum;
}

// A control's minimum, maximum and step into a range query's outputs.
inline void PutRange(const ByteControl& c, int32_t* minimum, int32_t* maximum, int32_t* step) {
  Put(minimum, c.minimum);
  Put(maximum, c.maximum);
  Put(step, c.step);
}

struct ResolutionEntry {
  uint16_t height;
  uint16_t width;
  const char* name;
};

inline constexpr std::array<ResolutionEntry, 2> kResolutionTable{{
    {1080, 1920, "1920X1080"},
    {720, 1280, "1280X720"},
}};

}  // namespace lv
