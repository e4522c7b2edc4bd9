#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace lv::platform::posix {

bool PosixFiles::Read(const std::string& path, size_t limit, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->assign(limit, 0);
  const size_t got = std::fread(bytes->data(), 1, limit, f);
  bytes->resize(got);
  std::fclose(f);
  return true;
}

bool PosixFiles::WriteAtomically(const std::string& path, const uint8_t* bytes, size_t size) {
  return WriteAtomically(path, bytes, size, SIZE_MAX);
}

bool PosixFiles::WriteAtomically(const std::string& path, const uint8_t* bytes, size_t size,
                                 size_t failAfter) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < size) {
    if (done >= failAfter) {
      errno = ENOSPC;
      ok = false;
      break;
    }
    const size_t chunk = size - done < failAfter - done ? size - done : failAfter - done;
    const ssize_t n = write(fd, bytes + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  ok = ok && fsync(fd) == 0;
  // The file gets the permissions an ordinary create would give it.
  const mode_t mask = umask(0);
  umask(mask);
  ok = fchmod(fd, 0666 & ~mask) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

}  // namespace lv::platform::posix
