#include "ezimage/file_sink.h"

#include <atomic>
#include <new>

#include "posix/replacement_file.h"

namespace lv {

class FileSink::File {
 public:
  platform::posix::ReplacementFile file;
};

namespace {

class Disk final : public FileSink {
 public:
  File* Open(const std::string& name) override {
    // Image directories can hold many thousands of files: the temporaries
    // of killed saves are swept from each once per run, not per file.
    platform::posix::RemoveStaleTemporariesOnce(platform::posix::DirectoryOf(name));
    auto* file = new (std::nothrow) File;
    if (file == nullptr) return nullptr;
    if (!file->file.Open(name)) {
      delete file;
      return nullptr;
    }
    return file;
  }
  size_t Write(File* file, const void* data, size_t count) override {
    return file->file.Write(data, count) ? count : 0;
  }
  bool Close(File* file, bool keep) override {
    // Images are not waited onto the disk: what a kill interrupts is the
    // process, and the page cache holds a finished file whole.
    const bool kept = keep && file->file.Commit(false);
    delete file;  // throws away what was not committed
    return kept;
  }
};

// A test's sink in the disk's place, for the process as the disk is.
std::atomic<FileSink*> g_current{nullptr};

}  // namespace

FileSink& DiskFileSink() {
  // Holds no state: the one disk of the process.
  static Disk sink;
  return sink;
}

FileSink& CurrentFileSink() {
  FileSink* sink = g_current.load(std::memory_order_acquire);
  return sink != nullptr ? *sink : DiskFileSink();
}

FileSink* InstallFileSink(FileSink* sink) {
  FileSink* previous = g_current.exchange(sink, std::memory_order_acq_rel);
  return previous != nullptr ? previous : &DiskFileSink();
}

}  // namespace lv
