// A file sink for tests: passes everything to the disk while recording the
// opens and the size of every write, and can make writes fall short (a full
// disk) or refuse every open.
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

  File* Open(const std::string& name) override {
    opens.push_back(name);
    if (onOpen) onOpen(name);
    if (refuseOpens) return nullptr;
    return DiskFileSink().Open(name);
  }
  size_t Write(File* file, const void* data, size_t count) override {
    writes.push_back(count);
    size_t take = count;
    if (writeLimit >= 0) {
      const size_t room = written >= static_cast<size_t>(writeLimit)
                              ? 0
                              : static_cast<size_t>(writeLimit) - written;
      take = count < room ? count : room;
    }
    const size_t done = take > 0 ? DiskFileSink().Write(file, data, take) : 0;
    written += done;
    return done;
  }
  bool Close(File* file, bool keep) override {
    closes.push_back(keep);
    return DiskFileSink().Close(file, keep);
  }

  std::vector<std::string> opens;
  std::vector<size_t> writes;
  std::vector<bool> closes;  // whether each file was to be kept
  size_t written = 0;
  long writeLimit = -1;  // bytes the "disk" takes in all; -1 no limit
  bool refuseOpens = false;
  std::function<void(const std::string&)> onOpen;

 private:
  FileSink* m_previous = nullptr;
};

}  // namespace lv::test
