// A file written through one 32768-byte block: small writes gather in the
// block, which goes to the file whenever it is full and at close. Long runs
// handed over at a block boundary go straight from the caller's memory, as
// whole blocks in one write, so the file receives the same bytes at the same
// offsets without the copy. Multi-byte values are written least significant
// byte first. A stream lives for one image file, which appears under its
// name only when the stream is closed with every byte written (see
// file_sink.h); until then an earlier file of that name stays as it was.
#pragma once

#include <cstdint>
#include <string>

#include "ezimage/file_sink.h"

namespace lv {

// The first step of a file that failed on this thread since
// ForgetFileFailure ("create", "write", "put in place") and errno then (0
// when the sink did not say): what a failed save reports.
struct FileFailure {
  const char* step = nullptr;
  int error = 0;
};
FileFailure LastFileFailure();
void ForgetFileFailure();

class OutputStream {
 public:
  static constexpr int kBlockSize = 32768;

  OutputStream() = default;
  // Throws away a file that was not closed, and releases the block: a
  // writer that gives up half-way leaves nothing of its own behind.
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Closes any open file, then starts the new file `fileName`. True when
  // it is open. The block is allocated on the first open.
  bool Open(const std::string& fileName);
  // Writes what is left in the block and, when every byte written since
  // Open reached the file, puts it under its name. True when it did; on
  // false nothing under the name changed.
  bool Close();
  // Ends the file without putting it under its name.
  void Discard();

  void WriteByte(uint8_t value);
  void WriteBytes(const void* data, int count);
  void Write16(uint16_t value);
  void Write32(uint32_t value);

  // Bytes written since Open, the ones still in the block included. Wider
  // than the 32-bit offsets of the file formats, so a writer can check a
  // file against them instead of seeing the count wrap.
  int64_t Position() const;
  // Hands the bytes gathered in the block to the file.
  void FlushBlock();
  // Named after the condition the stream's assertions check.
  bool isOpened() const { return m_opened; }
  // A write to the file fell short since Open (for example a full disk).
  bool Failed() const { return m_failed; }

 private:
  uint8_t* m_blockStart = nullptr;
  uint8_t* m_blockEnd = nullptr;
  uint8_t* m_current = nullptr;
  int64_t m_flushed = 0;
  FileSink::File* m_file = nullptr;
  FileSink* m_sink = nullptr;
  bool m_opened = false;
  bool m_failed = false;
};

}  // namespace lv
