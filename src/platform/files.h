// Whole small files: the configuration sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lv::platform {

class Files {
 public:
  virtual ~Files() = default;
  // Reads at most `limit` bytes from the start of the file; false, with
  // errno saying why, when it cannot be opened.
  virtual bool Read(const std::string& path, size_t limit, std::vector<uint8_t>* bytes) = 0;
  // Replaces the file as a whole: the bytes go to a new file in the same
  // directory, which then takes the name in one step, so a failure at any
  // point (a kill, a full disk) leaves the old file as it was. False, with
  // errno saying why, when the new file could not be put in place.
  virtual bool WriteAtomically(const std::string& path, const uint8_t* bytes, size_t size) = 0;
};

}  // namespace lv::platform
