// The bridge's command protocol on the camera's vendor extension unit, as
// the bridge itself decodes it, whatever carries the bytes there (the
// bridge maker's control object, or UVC requests on a USB wire). Requests
// are framed as begin (selector 1, the length of the command that
// follows), one command, and end (selector 1, byte 1):
//   selector 2  [reg, length]                 then get selector 2: length value bytes
//   selector 3  [reg, length, value...]
//   selector 4  [slave, count, 1]             then get selector 4: count bytes read
//   selector 5  [slave, count, completion, bytes...]
// A command without a begin, of another length than the begin announced, a
// second begin before the end, an unknown selector or a get that no
// command prepared fails the call and drops the request.
//
// Event lines written here (bytes in hex; recorded when the call returns):
//   xu.set <selector> <length> [<bytes>]              " failed" appended on failure
//   xu.get <selector> <length> [<bytes returned>]     "xu.get <selector> <length> failed"
// Faults taken here:
//   xu.set, xu.get   the next set or get call fails
// Not thread-safe: its owner's lock guards it and the chip.
#pragma once

#include <cstdint>

#include "sim/devices/bridge_chip.h"

namespace lv::sim {

class XuCommands {
 public:
  static constexpr uint32_t kSelectorFrame = 1;
  static constexpr uint32_t kSelectorRegisterRead = 2;
  static constexpr uint32_t kSelectorRegisterWrite = 3;
  static constexpr uint32_t kSelectorI2cRead = 4;
  static constexpr uint32_t kSelectorI2cWrite = 5;
  // The longest command or answer: a begin byte counts at most 255.
  static constexpr uint32_t kMaxLength = 255;

  explicit XuCommands(BridgeChip* bridge) : bridge_(bridge) {}

  // One set or get of `length` bytes on `selector`. `reachable` false: the
  // unit no longer leads to the bridge (an unplugged camera, a closed
  // control object), so the call fails; it is recorded all the same.
  bool Set(uint32_t selector, uint32_t length, const uint8_t* bytes, bool reachable = true);
  bool Get(uint32_t selector, uint32_t length, uint8_t* bytes, bool reachable = true);

  // The length the last begin announced while its command is still to
  // come, else 0. A wire that carries every selector in blocks of one fixed
  // size learns from it how much of a block is the command.
  uint32_t PendingCommandLength() const { return state_ == kBegun ? expected_ : 0; }
  // Whether a get on `selector` has an answer now (which may be empty),
  // and its length.
  bool AnswerFor(uint32_t selector, uint32_t* length) const {
    if (state_ != kAnswer || selector != answerSelector_) return false;
    *length = answerLength_;
    return true;
  }

 private:
  enum State { kIdle, kBegun, kAnswer, kDone };

  bool Decode(uint32_t selector, uint32_t length, const uint8_t* b);
  bool Frame(uint32_t length, const uint8_t* b);
  bool Answer(uint32_t selector, uint32_t length, bool ok);

  BridgeChip* bridge_;
  State state_ = kIdle;
  uint32_t expected_ = 0;
  uint32_t answerSelector_ = 0;
  uint32_t answerLength_ = 0;
  uint8_t answer_[256] = {};
};

}  // namespace lv::sim
