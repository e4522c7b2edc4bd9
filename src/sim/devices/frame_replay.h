// Recorded frames played instead of the scene (LUMENVISTA_SIM replay=DIR):
// the directory's files in name order, looping. *.jpg and *.jpeg are MJPG
// frames; *.yuy2, *.uyvy and *.rgb24 raw frames of the stream's current
// size. A stream plays only the files of its own subtype, as a camera
// delivers only the format it was connected in; the bytes go out as they
// are, so a recording of the wrong size reaches the library as it would
// from a real device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/guid.h"

namespace lv::sim {

class FrameReplay {
 public:
  // Lists the directory once (an unreadable directory plays nothing).
  explicit FrameReplay(const std::string& directory);

  // The next file of `subtype` into `bytes` (storage reused) and its name;
  // false when the directory holds none that can be read.
  bool Next(const platform::Guid& subtype, std::vector<uint8_t>* bytes, std::string* name);

 private:
  struct Entry {
    std::string path;
    std::string name;
    platform::Guid subtype;
  };
  std::vector<Entry> entries_;
  size_t next_ = 0;
};

}  // namespace lv::sim
