// The bridge's command protocol on its HID interface, as the bridge itself
// decodes it, whatever carries the reports there (the HID class driver, or
// HID class requests on a USB wire). It answers two feature reports: the
// command report 0x87 (4 data bytes) and the block report 0x93 (40 data
// bytes). Commands: [0, reg, length, 0] reads a register into the answer;
// [1, 0, 0, 0] waits for a block [reg, length, value...] to write; [2,
// slave, count, 1] reads count bytes from the slave into the answer; [3, 0,
// 0, 0] waits for an I2C block [slave, count, completion, bytes...]. A get
// of the block report returns the report id and the 40 answer bytes.
// Anything else (unknown report or command, wrong length, a block nobody
// waits for) fails the call.
//
// Event lines written here (buffers in hex with the report id, trailing
// zero bytes left out; recorded when the call returns):
//   hid.set <length> [<buffer>]              a set-feature; " failed" appended when it fails
//   hid.get <length> [<buffer returned>]     a get-feature; "hid.get <length> failed"
// Faults taken here:
//   hid.set, hid.get the next set- or get-feature fails
// Not thread-safe: its owner's lock guards it and the chip.
#pragma once

#include <cstdint>

#include "sim/devices/bridge_chip.h"

namespace lv::sim {

class HidCommands {
 public:
  static constexpr uint8_t kCommandReport = 0x87;
  static constexpr uint8_t kBlockReport = 0x93;
  // Report lengths with the report id.
  static constexpr uint32_t kCommandLength = 5;
  static constexpr uint32_t kBlockLength = 41;

  explicit HidCommands(BridgeChip* bridge) : bridge_(bridge) {}

  // The length of a report with its id, or 0 for a report the bridge lacks.
  static uint32_t ReportLength(uint8_t report);

  // A set- or get-feature of `length` bytes, the report id first.
  // `reachable` false: the caller's side refused the call before it got
  // to the bridge (a bad handle, a report its interface does not list), so
  // it fails; it is recorded all the same.
  bool SetFeature(const uint8_t* buffer, uint32_t length, bool reachable = true);
  bool GetFeature(uint8_t* buffer, uint32_t length, bool reachable = true);

  // Power-on state: no command waits, the answer is zero.
  void Reset();

 private:
  bool Command(const uint8_t* c);
  bool Block(const uint8_t* b);

  static constexpr uint8_t kNoCommand = 0xFF;
  BridgeChip* bridge_;
  // The command that waits for its block, and the answer the next block
  // read returns.
  uint8_t pendingCommand_ = kNoCommand;
  uint8_t answer_[kBlockLength - 1] = {};
};

}  // namespace lv::sim
