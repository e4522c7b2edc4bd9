#include "ezimage/file_sink.h"

#include <atomic>

namespace lv {
namespace {

class Stdio final : public FileSink {
 public:
  std::FILE* Open(const char* name, const char* mode) override {
    std::FILE* file = std::fopen(name, mode);
    // The stream already gathers whole blocks; a second buffer in stdio would
    // only split them into smaller writes and copy them once more.
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
  }
  size_t Write(std::FILE* file, const void* data, size_t count) override {
    return std::fwrite(data, 1, count, file);
  }
  bool Seek(std::FILE* file, long offset) override {
    return std::fseek(file, offset, SEEK_SET) == 0;
  }
  bool Close(std::FILE* file) override { return std::fclose(file) == 0; }
};

std::atomic<FileSink*> g_current{nullptr};

}  // namespace

FileSink& StdioFileSink() {
  static Stdio sink;
  return sink;
}

FileSink& CurrentFileSink() {
  FileSink* sink = g_current.load(std::memory_order_acquire);
  return sink != nullptr ? *sink : StdioFileSink();
}

FileSink* InstallFileSink(FileSink* sink) {
  FileSink* previous = g_current.exchange(sink, std::memory_order_acq_rel);
  return previous != nullptr ? previous : &StdioFileSink();
}

}  // namespace lv
