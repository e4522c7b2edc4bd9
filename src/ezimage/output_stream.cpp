#include "ezimage/output_stream.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>

#include "ezimage/file_sink.h"

namespace lv {
namespace {

// The last failure per thread, as errno is.
thread_local FileFailure t_failure;

void NoteFailure(const char* step) {
  if (t_failure.step == nullptr) t_failure = FileFailure{step, errno};
}

}  // namespace

FileFailure LastFileFailure() {
  return t_failure;
}

void ForgetFileFailure() {
  t_failure = FileFailure{};
}

OutputStream::~OutputStream() {
  Discard();
  delete[] m_blockStart;
}

bool OutputStream::Open(const std::string& fileName) {
  Close();
  if (m_blockStart == nullptr) {
    m_blockStart = new (std::nothrow) uint8_t[kBlockSize];
    if (m_blockStart == nullptr) return false;
    m_blockEnd = m_blockStart + kBlockSize;
  }
  m_current = m_blockStart;
  m_failed = false;
  if (fileName.empty()) return false;
  m_sink = &CurrentFileSink();
  errno = 0;
  m_file = m_sink->Open(fileName);
  if (m_file == nullptr) {
    NoteFailure("create");
    return false;
  }
  m_opened = true;
  m_flushed = 0;
  return true;
}

bool OutputStream::Close() {
  if (!m_opened) return false;
  FlushBlock();
  const bool keep = !m_failed;
  errno = 0;
  if (!m_sink->Close(m_file, keep)) {
    if (keep) NoteFailure("put in place");
    m_failed = true;
  }
  m_file = nullptr;
  m_opened = false;
  return !m_failed;
}

void OutputStream::Discard() {
  if (!m_opened) return;
  (void)m_sink->Close(m_file, false);
  m_file = nullptr;
  m_opened = false;
  m_current = m_blockStart;
}

void OutputStream::FlushBlock() {
  assert(isOpened());
  const size_t count = static_cast<size_t>(m_current - m_blockStart);
  if (count == 0) return;
  // Bytes of a stream that is not open have nowhere to go; they count as a
  // failed write rather than a crash.
  errno = 0;
  if (m_file == nullptr || m_sink->Write(m_file, m_blockStart, count) != count) {
    NoteFailure("write");
    m_failed = true;
  }
  m_flushed += static_cast<int64_t>(count);
  m_current = m_blockStart;
}

void OutputStream::WriteByte(uint8_t value) {
  if (m_current == nullptr) return;  // never opened: there is no block
  *m_current++ = value;
  if (m_current == m_blockEnd) FlushBlock();
}

void OutputStream::WriteBytes(const void* data, int count) {
  assert(data && m_current && count >= 0);
  if (data == nullptr || m_current == nullptr || count <= 0) return;
  const auto* source = static_cast<const uint8_t*>(data);
  size_t left = static_cast<size_t>(count);
  while (left > 0) {
    // Whole blocks of the caller's bytes go to the file from where they lie,
    // in one write: the bytes and file offsets the block would have given,
    // without the copy and with fewer calls into the system.
    if (m_current == m_blockStart && left >= kBlockSize && m_file != nullptr) {
      const size_t run = left / kBlockSize * kBlockSize;
      errno = 0;
      if (m_sink->Write(m_file, source, run) != run) {
        NoteFailure("write");
        m_failed = true;
      }
      m_flushed += static_cast<int64_t>(run);
      source += run;
      left -= run;
      continue;
    }
    const size_t room = static_cast<size_t>(m_blockEnd - m_current);
    const size_t take = left < room ? left : room;
    std::memcpy(m_current, source, take);
    m_current += take;
    source += take;
    left -= take;
    if (m_current == m_blockEnd) FlushBlock();
  }
}

void OutputStream::Write16(uint16_t value) {
  if (m_current != nullptr && m_blockEnd - m_current > 2) {
    m_current[0] = static_cast<uint8_t>(value);
    m_current[1] = static_cast<uint8_t>(value >> 8);
    m_current += 2;
    return;
  }
  WriteByte(static_cast<uint8_t>(value));
  WriteByte(static_cast<uint8_t>(value >> 8));
}

void OutputStream::Write32(uint32_t value) {
  if (m_current != nullptr && m_blockEnd - m_current > 4) {
    m_current[0] = static_cast<uint8_t>(value);
    m_current[1] = static_cast<uint8_t>(value >> 8);
    m_current[2] = static_cast<uint8_t>(value >> 16);
    m_current[3] = static_cast<uint8_t>(value >> 24);
    m_current += 4;
    return;
  }
  for (int shift = 0; shift < 32; shift += 8) WriteByte(static_cast<uint8_t>(value >> shift));
}

int64_t OutputStream::Position() const {
  assert(isOpened());
  return m_flushed + (m_current - m_blockStart);
}

}  // namespace lv
