#include "platform/posix/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace lv::platform::posix {
namespace {

// A new file beside `path`, created the way any new file is: the mode
// 0666 goes through the process umask (and a default ACL of the
// directory) in the kernel, so the umask is never read or changed here,
// which would race with every thread that creates a file meanwhile.
// O_EXCL keeps an existing file or link out of the way; the name is
// short, as the set's own name may be near the length limit.
int CreateTemporary(const std::string& path, std::string* temporary) {
  static std::atomic<uint64_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t noise = 0;
    if (getrandom(&noise, sizeof noise, GRND_NONBLOCK) != sizeof noise) noise = 0;
    noise ^= static_cast<uint64_t>(getpid()) << 24 ^ counter.fetch_add(1);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%012" PRIx64, noise & 0xFFFFFFFFFFFFu);
    *temporary = path + suffix;
    const int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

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
  // A file that is replaced keeps its permissions; a new one gets those
  // of an ordinary create.
  struct stat old {};
  const bool replacing = stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  std::string temporary;
  const int fd = CreateTemporary(path, &temporary);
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
  if (replacing) ok = fchmod(fd, old.st_mode & 0777) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

}  // namespace lv::platform::posix
