/*
 * Decodes feature reports into calls on the bridge chip. Reads run at once inside Command and
 * leave their result in `answer_` for a later GetFeature. Writes take two reports: Command notes
 * the code in `pendingCommand_`, and the next block report, handled by Block, supplies the data.
 */
#include "sim/devices/hid_commands.h"

#include <cstring>
#include <string>

#include "sim/devices/event_log.h"
#include "sim/devices/faults.h"
#include "sim/devices/virtual_time.h"

namespace lv::sim {

uint32_t HidCommands::ReportLength(uint8_t report) {
  if (report == kCommandReport) return kCommandLength;
  if (report == kBlockReport) return kBlockLength;
  return 0;
}

bool HidCommands::SetFeature(const uint8_t* buffer, uint32_t length, bool reachable) {
  // The order matters: `buffer[0]` is read only once the length is known not to be 0, and the
  // fault is taken last, so a call refused anyway does not use it up.
  bool ok = reachable && length != 0 && length == ReportLength(buffer[0]) && !TakeFault("hid.set");
  if (ok) ok = buffer[0] == kCommandReport ? Command(buffer + 1) : Block(buffer + 1);
  Record("hid.set " + std::to_string(length) + " " + TrimmedHex(buffer, length) +
         (ok ? "" : " failed"));
  return ok;
}

bool HidCommands::GetFeature(uint8_t* buffer, uint32_t length, bool reachable) {
  if (!reachable || length != kBlockLength || buffer[0] != kBlockReport || TakeFault("hid.get")) {
    Record("hid.get " + std::to_string(length) + " failed");
    return false;
  }
  // The answer is copied, not consumed; a second get returns the same bytes.
  std::memcpy(buffer + 1, answer_, sizeof answer_);
  Record("hid.get " + std::to_string(length) + " " + TrimmedHex(buffer, length));
  return true;
}

void HidCommands::Reset() {
  pendingCommand_ = kNoCommand;
  std::memset(answer_, 0, sizeof answer_);
}

bool HidCommands::Command(const uint8_t* c) {
  // A new command drops one that still waited for its block.
  pendingCommand_ = kNoCommand;
  switch (c[0]) {
    case 0: {
      if (c[3] != 0 || c[2] < 1 || c[2] > 4) return false;
      // Cleared so that a shorter read leaves no bytes of the previous answer behind it. A
      // malformed command has already returned and keeps the old answer.
      std::memset(answer_, 0, sizeof answer_);
      return bridge_->ReadRegister(c[1], c[2], answer_);
    }
    case 2: {
      if (c[3] != 1 || c[2] > sizeof answer_) return false;
      std::memset(answer_, 0, sizeof answer_);
      (void)bridge_->I2cRead(c[1], nullptr, 0, answer_, c[2], NowMs());
      return true;
    }
    case 1:
    case 3:
      if (c[1] != 0 || c[2] != 0 || c[3] != 0) return false;
      pendingCommand_ = c[0];
      return true;
    default:
      return false;
  }
}

bool HidCommands::Block(const uint8_t* b) {
  const uint8_t command = pendingCommand_;
  // Forgotten before the block is checked, so a rejected block needs its command sent again.
  pendingCommand_ = kNoCommand;
  if (command == 1) {
    if (b[1] < 1 || b[1] > 4) return false;
    return bridge_->WriteRegister(b[0], b[1], b + 2);
  }
  if (command == 3) {
    // Without the report id and the three header bytes, 41 leaves room for 37 data bytes.
    if (b[1] > kBlockLength - 1 - 3 || b[2] > 1) return false;
    // A slave that does not answer is the status register's news; the
    // report itself went through.
    (void)bridge_->I2cWrite(b[0], b + 3, b[1], b[2] == 1, NowMs());
    return true;
  }
  return false;
}

}  // namespace lv::sim
