// 128-bit identifiers of classes, interfaces, categories and formats.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace lv::platform {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};

  friend bool operator==(const Guid& a, const Guid& b) {
    // Comparing raw bytes works only because the fields, 4 + 2 + 2 + 8 bytes, fill the struct with
    // no padding between them.
    return std::memcmp(&a, &b, sizeof(Guid)) == 0;
  }
  friend bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  std::string ToString() const;
};
// Padding bytes have no defined value and could make equal identifiers compare unequal; a size of
// exactly 16 rules them out.
static_assert(sizeof(Guid) == 16);

constexpr Guid MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, uint8_t a, uint8_t b, uint8_t c,
                        uint8_t d, uint8_t e, uint8_t f, uint8_t g, uint8_t h) {
  return Guid{d1, d2, d3, {a, b, c, d, e, f, g, h}};
}

inline constexpr Guid kNullGuid{};

}  // namespace lv::platform
