// A file sink for tests: passes everything to stdio while recording the
// opens and the size of every write, and can make writes fall short (a full
// disk) or refuse opens of one mode.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ezimage/file_sink.h"

namespace lv::test {

class RecordingSink final : public FileSink {
 public:
  RecordingSink() { m_previous = InstallFileSink(this); }
  ~RecordingSink() override { InstallFileSink(m_previous); }
  RecordingSink(const RecordingSink&) = delete;
  RecordingSink& operator=(const RecordingSink&) = delete;

  std::FILE* Open(const char* name, const char* mode) override {
    opens.push_back(std::string(mode) + " " + name);
    if (onOpen) onOpen(name);
    if (refuseMode == mode) return nullptr;
    return StdioFileSink().Open(name, mode);
  }
  size_t Write(std::FILE* file, const void* data, size_t count) override {
    writes.push_back(count);
    size_t take = count;
    if (writeLimit >= 0) {
      const size_t room = written >= static_cast<size_t>(writeLimit)
                              ? 0
                              : static_cast<size_t>(writeLimit) - written;
      take = count < room ? count : room;
    }
    const size_t done = take > 0 ? StdioFileSink().Write(file, data, take) : 0;
    written += done;
    return done;
  }
  bool Seek(std::FILE* file, long offset) override { return StdioFileSink().Seek(file, offset); }
  bool Close(std::FILE* file) override { return StdioFileSink().Close(file); }

  std::vector<std::string> opens;  // "mode name"
  std::vector<size_t> writes;
  size_t written = 0;
  long writeLimit = -1;    // bytes the "disk" takes in all; -1 no limit
  std::string refuseMode;  // opens with this mode fail
  std::function<void(const char*)> onOpen;

 private:
  FileSink* m_previous = nullptr;
};

}  // namespace lv::test
