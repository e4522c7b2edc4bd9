// The decode's pixel work in one pass over a three-channel 8-bit frame:
// copy, the per-channel gamma tables, the flat-field division and the flip,
// counting the per-channel histograms of what it writes. Every sample is
// what the steps one after another would give: gamma, then flat field,
// then flip; the histograms do not depend on where a sample lands.
#pragma once

#include <cstdint>

namespace lv {

struct DecodePass {
  const uint8_t* source = nullptr;  // width * height * 3 bytes, packed rows
  uint8_t* destination = nullptr;   // the same size; must not overlap source
  int width = 0;
  int height = 0;
  // Gamma tables per channel; null for a channel whose table is the identity.
  const uint8_t* gamma[3] = {nullptr, nullptr, nullptr};
  // The flat-field working copy (same geometry) and its means, or null.
  const uint8_t* flatReference = nullptr;
  uint16_t flatMeans[3] = {0, 0, 0};
  // Bit 0 mirrors every row; bit 1 clear reverses the row order.
  int flipMode = 0;
};

// Runs the pass; counts[c][v] receives how often channel c has value v in
// the destination.
void RunDecodePass(const DecodePass& pass, uint32_t counts[3][256]);

// Whether the 256-entry table maps every value to itself.
bool IsIdentityTable(const uint8_t* table);

// floor(n / r) for 0 <= n <= 65535 and 1 <= r <= 255 as a multiply and a
// shift: (n * Reciprocal(r)) >> 32.
uint64_t Reciprocal(uint32_t r);

}  // namespace lv
