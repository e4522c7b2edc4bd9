// Where the output stream's bytes go. The stream never makes the file
// itself: it goes through the current sink, so that a test can count the
// writes the operating system sees or make a write fall short the way a
// full disk does.
//
// The disk sink writes a new file beside the one of that name and puts it
// in its place only when the stream closes with every byte written: an
// image under its final name is always whole, whatever ended the process
// meanwhile, and a failed save leaves an earlier file of that name as it
// was. One block handed to it is one write to the file.
#pragma once

#include <cstddef>
#include <string>

namespace lv {

class FileSink {
 public:
  // A file on its way to its name, made and ended by one sink.
  class File;

  virtual ~FileSink() = default;
  // Starts the file that is to take `name`. Null on failure (errno says
  // why); nothing under the name changes.
  virtual File* Open(const std::string& name) = 0;
  // Bytes that reached the file; fewer than `count` means the write failed.
  virtual size_t Write(File* file, const void* data, size_t count) = 0;
  // Ends `file`: with `keep` it takes its name (false when it could not),
  // otherwise it is thrown away (false).
  virtual bool Close(File* file, bool keep) = 0;
};

// The sink every stream uses unless another one is installed.
FileSink& DiskFileSink();

FileSink& CurrentFileSink();
// Makes `sink` the current sink (null restores the disk's) and returns the
// one it replaced. Streams already open keep the sink they were opened with.
FileSink* InstallFileSink(FileSink* sink);

}  // namespace lv
