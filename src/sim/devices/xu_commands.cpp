/*
 * Decodes the framed requests with a small state machine and runs them on the bridge chip. Set
 * passes a frame byte to Frame and anything else to the command switch, which accepts it only
 * after a matching begin. Read commands park their bytes in answer_, and Get hands them out once.
 */
#include "sim/devices/xu_commands.h"

#include <cstring>
#include <string>

#include "sim/devices/event_log.h"
#include "sim/devices/faults.h"
#include "sim/devices/virtual_time.h"

namespace lv::sim {

bool XuCommands::Set(uint32_t selector, uint32_t length, const uint8_t* bytes, bool reachable) {
  // Reachability is tested first, so a call that cannot arrive does not use up a pending fault.
  const bool ok = reachable && !TakeFault("xu.set") && Decode(selector, length, bytes);
  // Frame settles the state itself when it refuses. A begin or end stopped by a fault or an
  // unreachable bridge leaves the state as it was.
  if (!ok && selector != kSelectorFrame) state_ = kIdle;
  Record("xu.set " + std::to_string(selector) + " " + std::to_string(length) + " " +
         Bracketed(bytes, length) + (ok ? "" : " failed"));
  return ok;
}

bool XuCommands::Get(uint32_t selector, uint32_t length, uint8_t* bytes, bool reachable) {
  const std::string head = "xu.get " + std::to_string(selector) + " " + std::to_string(length);
  const bool ok = reachable && !TakeFault("xu.get") && state_ == kAnswer &&
                  selector == answerSelector_ && length == answerLength_;
  if (!ok) {
    state_ = kIdle;
    Record(head + " failed");
    return false;
  }
  // An empty answer may come with a null buffer, which memcpy must not be given.
  if (length != 0) std::memcpy(bytes, answer_, length);
  // A second get of the same answer fails, as the state is no longer kAnswer.
  state_ = kDone;
  Record(head + " " + Bracketed(bytes, length));
  return true;
}

bool XuCommands::Decode(uint32_t selector, uint32_t length, const uint8_t* b) {
  if (selector == kSelectorFrame) return Frame(length, b);
  if (state_ != kBegun || length != expected_) {
    state_ = kIdle;
    return false;
  }
  // Spends the begin before the command runs, so each begin admits one command. Answer moves a
  // successful read on to kAnswer; a false return makes Set drop to kIdle.
  state_ = kDone;
  switch (selector) {
    case kSelectorRegisterRead:
      if (length != 2 || b[1] < 1 || b[1] > 4) return false;
      return Answer(kSelectorRegisterRead, b[1], bridge_->ReadRegister(b[0], b[1], answer_));
    case kSelectorRegisterWrite:
      if (b[1] < 1 || b[1] > 4 || length != 2u + b[1]) return false;
      return bridge_->WriteRegister(b[0], b[1], b + 2);
    case kSelectorI2cRead:
      if (length != 3 || b[2] != 1) return false;
      (void)bridge_->I2cRead(b[0], nullptr, 0, answer_, b[1], NowMs());
      // The count is a byte, so it fits answer_. The get is prepared whatever the I2C read
      // returned.
      return Answer(kSelectorI2cRead, b[1], true);
    case kSelectorI2cWrite:
      if (length < 3 || length != 3u + b[1] || b[2] > 1) return false;
      // A slave that does not answer is the status register's news.
      (void)bridge_->I2cWrite(b[0], b + 3, b[1], b[2] == 1, NowMs());
      return true;
    default:
      return false;
  }
}

// Begin (the length of the command to come) or end (1).
bool XuCommands::Frame(uint32_t length, const uint8_t* b) {
  if (length != 1 || b[0] == 0) {
    state_ = kIdle;
    return false;
  }
  // An end is accepted in any state. Since 1 means end, a one-byte command cannot be announced.
  if (b[0] == 1) {
    state_ = kIdle;
    return true;
  }
  // A begin inside an open request is refused and also drops it, so the next begin succeeds.
  if (state_ != kIdle) {
    state_ = kIdle;
    return false;
  }
  state_ = kBegun;
  expected_ = b[0];
  return true;
}

bool XuCommands::Answer(uint32_t selector, uint32_t length, bool ok) {
  if (!ok) return false;
  state_ = kAnswer;
  answerSelector_ = selector;
  answerLength_ = length;
  return true;
}

}  // namespace lv::sim
