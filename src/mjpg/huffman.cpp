// Huffman tables: building the code ranges and the lookahead from a table
// segment's counts and values, the Annex K defaults, and the bit-by-bit
// decoding rule (T.81 Figures F.15 and F.16).
#include "mjpg/huffman.h"

#include <algorithm>
#include <cstring>

namespace lv::mjpg {
namespace {

// T.81 Table K.3: DC luminance.
constexpr uint8_t kDcLumaCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDcLumaValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// T.81 Table K.4: DC chrominance.
constexpr uint8_t kDcChromaCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kDcChromaValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// T.81 Table K.5: AC luminance.
constexpr uint8_t kAcLumaCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
// T.81 Table K.6: AC chrominance.
constexpr uint8_t kAcChromaCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

bool CodeMatches(const HuffmanTable& table, int length, int32_t code) {
  return table.counts[length] != 0 && code >= table.minCode[length] &&
         code <= table.maxCode[length];
}

int SymbolOf(const HuffmanTable& table, int length, int32_t code) {
  return table.values[table.firstIndex[length] + code - table.minCode[length]];
}

// The pair entry of a kLookaheadBits-bit pattern (HuffmanTable::pairs).
uint32_t PairEntry(const HuffmanTable& t, uint32_t pattern) {
  constexpr uint32_t kMask = (1u << kLookaheadBits) - 1;
  constexpr int kMaxSize = kPairValueBits - 1;
  struct Symbol {
    int used = 0;  // code and value bits
    int run = 0;
    bool end = false;
    int32_t value = 0;
  };
  // The symbol at the top of bits, when it and its value fit.
  auto decode = [&t](uint32_t bits, int room, Symbol* s) {
    const uint16_t entry = t.lookahead[bits];
    if (entry == 0) return false;
    const int length = entry >> 8;
    const int size = entry & 0x0F;
    s->run = (entry >> 4) & 0x0F;
    s->used = length + size;
    s->end = size == 0 && s->run == 0;
    if (s->used > room || size > kMaxSize) return false;
    if (size != 0) {
      s->value = ExtendValue((bits >> (kLookaheadBits - s->used)) & ((1u << size) - 1), size);
    }
    return true;
  };
  auto field = [](int32_t value) {
    return static_cast<uint32_t>(value) & ((1u << kPairValueBits) - 1);
  };
  Symbol first;
  if (!decode(pattern, kLookaheadBits, &first)) return 0;
  uint32_t entry = static_cast<uint32_t>(first.used) |
                   static_cast<uint32_t>(first.end ? kPairEnd : first.run) << 6 |
                   field(first.value) << 18;
  if (first.end) return entry;
  Symbol second;
  if (!decode((pattern << first.used) & kMask, kLookaheadBits - first.used, &second)) {
    return entry;
  }
  const uint32_t step = second.end ? kPairEnd : static_cast<uint32_t>(second.run + 1);
  return (entry & ~63u) | static_cast<uint32_t>(first.used + second.used) | step << 12 |
         field(second.value) << 25;
}

// The code ranges, the lookahead and the fast and pair entries of counts and
// values.
void Build(const uint8_t counts[16], const uint8_t* values, int total, HuffmanTable* table) {
  HuffmanTable& t = *table;
  t.annexK = -1;
  t.counts[0] = 0;
  t.minCode[0] = t.maxCode[0] = t.firstIndex[0] = 0;
  std::memcpy(t.counts + 1, counts, 16);
  std::memset(t.values, 0, sizeof t.values);
  std::memcpy(t.values, values, static_cast<size_t>(total));

  // Canonical code ranges: codes of one length follow those of the length
  // below, shifted up by one bit (T.81 Annex C).
  bool seen = false;
  int32_t previousMax = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    int32_t count = t.counts[length];
    t.firstIndex[length] = index;
    if (!seen) {
      if (count == 0) {
        t.minCode[length] = t.maxCode[length] = 0;
      } else {
        seen = true;
        t.minCode[length] = 0;
        t.maxCode[length] = count - 1;
        previousMax = t.maxCode[length];
      }
    } else {
      t.minCode[length] = 2 * previousMax + 2;
      t.maxCode[length] = 2 * previousMax + count + 1;
      previousMax = t.maxCode[length];
    }
    index += count;
  }

  // Each code of at most kLookaheadBits bits owns the patterns it starts;
  // filling by increasing length and never over an earlier entry gives every
  // pattern the shortest code that matches, as the bit-by-bit rule does
  // (ranges only overlap in tables whose counts overfill the code space).
  std::memset(t.lookahead, 0, sizeof t.lookahead);
  for (int length = 1; length <= kLookaheadBits; ++length) {
    if (t.counts[length] == 0) continue;
    const int32_t last = std::min(t.maxCode[length], (int32_t{1} << length) - 1);
    const int spread = kLookaheadBits - length;
    for (int32_t code = t.minCode[length]; code <= last; ++code) {
      const uint16_t entry = static_cast<uint16_t>((length << 8) | SymbolOf(t, length, code));
      for (int32_t p = code << spread; p < (code + 1) << spread; ++p) {
        if (t.lookahead[p] == 0) t.lookahead[p] = entry;
      }
    }
  }

  for (uint32_t pattern = 0; pattern < (1u << kLookaheadBits); ++pattern) {
    const uint16_t entry = t.lookahead[pattern];
    t.fast[pattern] = 0;
    if (entry == 0) continue;
    const int length = entry >> 8;
    const int size = entry & 0x0F;
    if (length + size > kLookaheadBits) continue;
    int32_t value = 0;
    if (size != 0) {
      const uint32_t bits = (pattern >> (kLookaheadBits - length - size)) & ((1u << size) - 1);
      value = ExtendValue(bits, size);
    }
    t.fast[pattern] = static_cast<int32_t>(static_cast<uint32_t>(value) << 16) | (length + size);
  }
  for (uint32_t pattern = 0; pattern < (1u << kLookaheadBits); ++pattern) {
    t.pairs[pattern] = PairEntry(t, pattern);
  }
}

struct AnnexKTable {
  const uint8_t* counts;
  const uint8_t* values;
  int total;
};
constexpr AnnexKTable kAnnexK[4] = {{kDcLumaCounts, kDcLumaValues, 12},
                                    {kDcChromaCounts, kDcChromaValues, 12},
                                    {kAcLumaCounts, kAcLumaValues, 162},
                                    {kAcChromaCounts, kAcChromaValues, 162}};

}  // namespace

const HuffmanTable* DefaultHuffmanTables() {
  static const struct Defaults {
    HuffmanTable tables[4];
    Defaults() {
      for (int i = 0; i < 4; ++i) {
        Build(kAnnexK[i].counts, kAnnexK[i].values, kAnnexK[i].total, &tables[i]);
        tables[i].annexK = i;
      }
    }
  } defaults;
  return defaults.tables;
}

bool BuildHuffmanTable(const uint8_t counts[16], const uint8_t* values, HuffmanTable* table) {
  int total = 0;
  for (int i = 0; i < 16; ++i) total += counts[i];
  if (total > 256) return false;
  // Many streams carry the Annex K tables themselves: those are built once.
  for (int i = 0; i < 4; ++i) {
    const AnnexKTable& k = kAnnexK[i];
    if (total == k.total && std::memcmp(counts, k.counts, 16) == 0 &&
        std::memcmp(values, k.values, static_cast<size_t>(total)) == 0) {
      // A table that is this one already (each frame's segments carry it
      // again) is not copied over itself: it is tens of kilobytes.
      if (table->annexK != i) *table = DefaultHuffmanTables()[i];
      return true;
    }
  }
  Build(counts, values, total, table);
  return true;
}

SymbolResult DecodeSymbolBitByBit(BitReader& reader, const HuffmanTable& table, int* symbol) {
  int32_t code = static_cast<int32_t>(reader.GetBit());
  for (int length = 1;; ++length) {
    if (CodeMatches(table, length, code)) {
      *symbol = SymbolOf(table, length, code);
      return SymbolResult::kOk;
    }
    if (length == 16) return SymbolResult::kBadCode;
    code = (code << 1) | static_cast<int32_t>(reader.GetBit());
  }
}

}  // namespace lv::mjpg
