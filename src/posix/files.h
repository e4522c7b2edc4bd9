#pragma once

#include <cstdint>

#include "platform/files.h"

namespace lv::platform::posix {

// Files are replaced through ReplacementFile: a replaced file keeps its
// permission bits, a new one gets what any create gives it (0666 less the
// umask), the process umask is never touched, and a save also removes the
// temporaries that killed processes left in the file's directory.
class PosixFiles final : public Files {
 public:
  bool Read(const std::string& path, size_t limit, std::vector<uint8_t>* bytes) override;
  bool WriteAtomically(const std::string& path, const uint8_t* bytes, size_t size) override;
  // The same, with the write failing once `failAfter` bytes went out (how
  // a full disk looks to the writer).
  bool WriteAtomically(const std::string& path, const uint8_t* bytes, size_t size,
                       size_t failAfter);
};

}  // namespace lv::platform::posix
