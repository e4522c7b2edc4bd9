// The entropy-coded data reader. Bits come most significant first, one byte
// at a time; a 0xFF byte is always followed by a byte that carries no data (the
// stuffing byte), which is skipped. Markers inside the data are not looked
// for: a restart simply moves the position on by the two marker bytes.
//
// For speed the reader keeps up to 63 bits ahead in a 64-bit word, filled
// eight bytes at a time when none of them is 0xFF. What the caller sees is
// still the byte-at-a-time rule: bits beyond the frame's end read as zeros and
// drive the count below zero, which the caller checks; a restart first gives
// back the whole bytes that were fetched ahead, so the position it skips from
// is the one the byte-at-a-time reader would have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lv::mjpg {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t length, size_t position)
      : data_(data), length_(length), position_(position) {}

  // After Refill at least 32 bits are buffered, unless the frame ends first.
  void Refill() {
    if (count_ < 32) TopUp();
  }

  // At least 56 bits buffered afterwards, unless the frame ends first, with
  // no branch on how many were left, which a decoding loop would mispredict:
  // the whole bytes that fit are added, and the bits below them are those of
  // the next byte, which the next top-up adds again at the same place. (Bits
  // past the frame's end are only consumed once the position has reached
  // the end, so count_ is not negative on the word-at-a-time path.)
  void TopUp() {
    if (position_ + 8 <= length_) {
      uint64_t word;
      std::memcpy(&word, data_ + position_, sizeof word);
      word = __builtin_bswap64(word);
      // A 0xFF among the bytes added needs the byte-at-a-time rule. The
      // test looks at those bytes alone (the whole ones and the one whose
      // top bits come below them), so that a 0xFF further on, or its
      // stuffing byte, does not send every top-up near it the slow way. It
      // flags every 0xFF, and perhaps a 0xFE just before one, which only
      // costs the slow way.
      const uint64_t flags = (~word - 0x0101010101010101ull) & word & 0x8080808080808080ull;
      if ((flags >> count_) == 0) {
        bits_ |= word >> count_;
        position_ += static_cast<size_t>((63 - count_) >> 3);
        count_ |= 56;
        return;
      }
    }
    while (count_ <= 55 && position_ < length_) {
      uint8_t byte = data_[position_];
      bits_ |= uint64_t{byte} << (56 - count_);
      count_ += 8;
      position_ += byte == 0xFF ? 2 : 1;
    }
  }

  // The next n bits (1 to 16) without consuming them.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }
  void Skip(int n) {
    bits_ <<= n;
    count_ -= n;
  }
  // The next n bits (1 to 16).
  uint32_t Get(int n) {
    uint32_t value = Peek(n);
    Skip(n);
    return value;
  }
  // One bit, taking a byte only when none is buffered.
  uint32_t GetBit() {
    if (count_ <= 0) Refill();
    return Get(1);
  }

  // Bits buffered and not yet consumed; below zero once bits past the frame's
  // end have been consumed.
  int available() const { return count_; }
  bool overrun() const { return count_ < 0; }

  // Restart: give back the whole bytes fetched ahead, move on by the two
  // marker bytes and start again with an empty buffer.
  void Restart() {
    for (int j = 0; j < (count_ >> 3); ++j) {
      uint8_t byte = static_cast<uint8_t>(bits_ >> (64 - count_ + 8 * j));
      position_ -= byte == 0xFF ? 2 : 1;
    }
    position_ += 2;
    bits_ = 0;
    count_ = 0;
  }

  size_t position() const { return position_; }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t position_;  // next byte to fetch; may pass length_ by one after a final 0xFF
  uint64_t bits_ = 0;
  int count_ = 0;
};

}  // namespace lv::mjpg
