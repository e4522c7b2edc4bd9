// The fuzz input read front to back as the answers and choices a target
// needs. Past the end every read gives zeros (and Take nothing), so a target
// runs to its end on any input; Exhausted tells a played device to fail.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace lv::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Exhausted() const { return at_ >= size_; }
  size_t Left() const { return size_ - at_; }

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Little-endian; the reads are sequenced, as the operands of | are not.
  uint16_t U16() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  uint32_t U32() {
    const uint32_t low = U16();
    return low | static_cast<uint32_t>(U16()) << 16;
  }
  bool Bit() { return (Byte() & 1) != 0; }

  // Copies up to `count` bytes into `out`; how many it copied.
  size_t Take(void* out, size_t count) {
    const size_t n = std::min(count, Left());
    if (n != 0) std::memcpy(out, data_ + at_, n);
    at_ += n;
    return n;
  }

  // A text of up to `limit` bytes: its length byte, then the bytes.
  std::string Text(size_t limit = 255) {
    std::string text(std::min<size_t>(Byte(), limit), '\0');
    text.resize(Take(text.data(), text.size()));
    return text;
  }

  // What is left, as text.
  std::string Rest() {
    std::string text(reinterpret_cast<const char*>(data_ + at_), Left());
    at_ = size_;
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace lv::fuzz
