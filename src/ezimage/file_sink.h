// Where the output stream's bytes go. The stream never calls the C file
// functions itself: it goes through the current sink, so that a test can
// count the writes the operating system sees or make a write fall short the
// way a full disk does. The default sink is plain unbuffered stdio, so that
// one block handed to it is one write to the file.
#pragma once

#include <cstddef>
#include <cstdio>

namespace lv {

class FileSink {
 public:
  virtual ~FileSink() = default;
  // Opens `name` with a C file mode ("wb", "r+b"). Null on failure.
  virtual std::FILE* Open(const char* name, const char* mode) = 0;
  // Bytes that reached the file; fewer than `count` means the write failed.
  virtual size_t Write(std::FILE* file, const void* data, size_t count) = 0;
  virtual bool Seek(std::FILE* file, long offset) = 0;
  // False when the file did not close cleanly.
  virtual bool Close(std::FILE* file) = 0;
};

// The stdio sink every stream uses unless another one is installed.
FileSink& StdioFileSink();

FileSink& CurrentFileSink();
// Makes `sink` the current sink (null restores stdio) and returns the one it
// replaced. Streams already open keep the sink they were opened with.
FileSink* InstallFileSink(FileSink* sink);

}  // namespace lv
