// What the decoder keeps for sharing a frame among threads at its restart
// markers (restart_split.cpp): per thread, the coefficients of a group of
// restart intervals and an MCU's planes; per group, where its data begins
// and how its decoding ended.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "mjpg/mjpg_decoder.h"

namespace lv::mjpg {

// A position no group's data begins at.
inline constexpr size_t kNoStart = ~size_t{0};

struct MjpgDecoder::SplitState {
  // A group holds at most this many blocks, and a frame at most this many
  // groups; frames beyond either are decoded on one thread.
  static constexpr int kMaxGroupBlocks = 2048;
  static constexpr int kMaxGroups = 1024;

  struct alignas(32) Worker {
    int16_t coefficients[kMaxGroupBlocks][64];  // zero between frames
    bool hasAc[kMaxGroupBlocks];
    McuPlanes planes;
  };

  struct Group {
    size_t end = kNoStart;  // where the next group's data begins, as the reader finds it
    DecodeStatus status = DecodeStatus::kComplete;
    int decodedMcus = 0;  // MCUs decoded whole before status
  };

  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<Group> groups = std::vector<Group>(kMaxGroups);
  // First byte of each group's data, as found at the restart markers.
  std::vector<size_t> starts = std::vector<size_t>(kMaxGroups);

  std::mutex mutex;
  std::condition_variable settled;
  // Groups [0, finished) have all been entropy-decoded; groups from
  // firstInvalid on do not begin where the one-thread decode would begin
  // them (known as far as finished reaches).
  int finished = 0;
  int firstInvalid = 0;
  std::vector<bool> done = std::vector<bool>(kMaxGroups);
};

}  // namespace lv::mjpg
