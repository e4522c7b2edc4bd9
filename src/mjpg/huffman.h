// Huffman tables and symbol decoding.
//
// A table holds the 16 code counts and the symbol values of a table segment
// and, per code length, the smallest and largest code and the index of the
// first value of that length (T.81 Figure F.15, built as the canonical code of
// Annex C). Decoding follows T.81 Figure F.16: take one bit as the code, and
// while the length has no codes or the code lies outside that length's range,
// append a bit; past 16 bits the code is bad.
//
// The fast decoder looks the next 12 bits up in a table made from that same
// rule, so for every bit pattern it gives the symbol and length the bit-by-bit
// rule gives; codes longer than 12 bits continue with the rule from length 13.
// Tables whose counts overfill the code space decode the same way in both.
#pragma once

#include <cstdint>

#include "mjpg/bit_reader.h"

namespace lv::mjpg {

inline constexpr int kLookaheadBits = 12;

// The fields of a pair entry (HuffmanTable::pairs): bits taken, the first
// symbol's run, the step from its coefficient to the second's, and the two
// values. A run or step of kPairEnd moves past position 63 from anywhere.
inline constexpr int kPairEnd = 63;
inline constexpr int kPairValueBits = 7;  // signed; value sizes up to 6
inline uint32_t PairTaken(uint32_t e) {
  return e & 63;
}
inline int PairRun(uint32_t e) {
  return static_cast<int>((e >> 6) & 63);
}
inline int PairStep(uint32_t e) {
  return static_cast<int>((e >> 12) & 63);
}
inline int32_t PairFirst(uint32_t e) {
  return static_cast<int32_t>(e << 7) >> 25;
}
inline int32_t PairSecond(uint32_t e) {
  return static_cast<int32_t>(e) >> 25;
}

struct HuffmanTable {
  uint8_t counts[17];  // counts[L]: codes of length L, L = 1..16
  uint8_t values[256];
  int32_t minCode[17];
  int32_t maxCode[17];
  int32_t firstIndex[17];
  // (length << 8) | symbol for codes of at most kLookaheadBits bits; 0 where
  // the next kLookaheadBits bits start no code that short.
  uint16_t lookahead[1 << kLookaheadBits];
  // For DC decoding: where the next kLookaheadBits bits hold a whole code
  // and its value bits, (value << 16) | (code length + value length); 0
  // elsewhere. The same bits through the lookahead and ExtendValue give the
  // same value; a symbol of size 0 has value 0.
  int32_t fast[1 << kLookaheadBits];
  // For AC decoding: where the next kLookaheadBits bits hold one or two
  // whole symbols with their values, each value of at most 6 bits, the two
  // at once (PairTaken bits in all); 0 elsewhere. The first is at run
  // PairRun from the current position (kPairEnd for an end of block, which
  // is never followed by a second), the second PairStep after the first (0
  // when there is no second, kPairEnd for an end of block); without a
  // second, PairSecond is 0.
  uint32_t pairs[1 << kLookaheadBits];
  // Which of the Annex K tables (0 to 3) this is, or -1 for any other.
  int annexK = -1;
};

// Builds table from 16 code counts (lengths 1..16) and their values. Fails,
// leaving table unchanged, when the counts add up to more than 256.
bool BuildHuffmanTable(const uint8_t counts[16], const uint8_t* values, HuffmanTable* table);

// The T.81 Annex K tables K.3 (DC luminance), K.4 (DC chrominance), K.5 (AC
// luminance) and K.6 (AC chrominance), built once. A segment that carries
// one of them gets a copy of the built table.
const HuffmanTable* DefaultHuffmanTables();

enum class SymbolResult { kOk, kBadCode };

// The bit-by-bit rule of T.81 Figure F.16: the reference the lookahead is
// checked against.
SymbolResult DecodeSymbolBitByBit(BitReader& reader, const HuffmanTable& table, int* symbol);

// Codes longer than the lookahead: the same rule from the length after it,
// on the next 16 bits. (length << 8) | symbol, or 0 for a bad code. Inline
// and on bits passed by value, so that nothing in the caller's decoding
// loop has to live through a call.
inline uint32_t DecodeLongCode(uint32_t next16, const HuffmanTable& table) {
  for (int length = kLookaheadBits + 1; length <= 16; ++length) {
    const int32_t code = static_cast<int32_t>(next16 >> (16 - length));
    if (table.counts[length] != 0 && code >= table.minCode[length] &&
        code <= table.maxCode[length]) {
      const int index = table.firstIndex[length] + code - table.minCode[length];
      return static_cast<uint32_t>((length << 8) | table.values[index]);
    }
  }
  return 0;
}

// Needs at least 16 buffered bits (or the frame's end) before the call.
inline SymbolResult DecodeSymbol(BitReader& reader, const HuffmanTable& table, int* symbol) {
  uint32_t entry = table.lookahead[reader.Peek(kLookaheadBits)];
  if (entry == 0) {
    entry = DecodeLongCode(reader.Peek(16), table);
    if (entry == 0) return SymbolResult::kBadCode;
  }
  reader.Skip(static_cast<int>(entry >> 8));
  *symbol = static_cast<int>(entry & 0xFF);
  return SymbolResult::kOk;
}

// T.81 Figure F.12 (EXTEND): the signed value of an s-bit magnitude category
// (s from 1 to 15): the bits themselves when the top one is set, else bits -
// 2^s + 1. Branch-free: the mask is all ones exactly when the top bit is clear.
inline int32_t ExtendValue(uint32_t bits, int s) {
  const int32_t value = static_cast<int32_t>(bits);
  const int32_t topClear = (value - (int32_t{1} << (s - 1))) >> 31;
  return value + (topClear & (1 - (int32_t{1} << s)));
}

}  // namespace lv::mjpg
