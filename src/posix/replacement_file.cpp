#include "posix/replacement_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace lv::platform::posix {
namespace {

constexpr char kPrefix[] = ".lumenvista-";
constexpr char kSuffix[] = ".tmp";
constexpr int kRandomDigits = 12;

// An unnamed file gets its name by linking its /proc/self/fd entry, which
// needs no privilege (linking the descriptor itself needs
// CAP_DAC_READ_SEARCH). Without /proc the file would have no way to a
// name once written, so it is not made unnamed in the first place. A
// switch for the process, as the file system's answer is: tests turn it
// off for the way without unnamed files.
std::atomic<bool> g_unnamedAllowed{true};

bool CanNameUnnamedFiles() {
  static const bool proc = access("/proc/self/fd", X_OK) == 0;
  return proc && g_unnamedAllowed.load(std::memory_order_relaxed);
}

std::string TemporaryName(const std::string& directory) {
  // A counter for the process: temporaries of every writer in it differ.
  static std::atomic<uint64_t> counter{0};
  uint64_t noise = 0;
  if (getrandom(&noise, sizeof noise, GRND_NONBLOCK) != sizeof noise) noise = 0;
  noise ^= counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  char name[64];
  std::snprintf(name, sizeof name, "%s%ld-%0*" PRIx64 "%s", kPrefix, static_cast<long>(getpid()),
                kRandomDigits, static_cast<uint64_t>(noise & 0xFFFFFFFFFFFFu), kSuffix);
  return directory + "/" + name;
}

// The process id in a temporary's name; false for any other name.
bool TemporaryOwner(const char* name, long* pid) {
  const size_t prefix = sizeof kPrefix - 1;
  if (std::strncmp(name, kPrefix, prefix) != 0) return false;
  const char* p = name + prefix;
  long value = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
    if (digits == 9) return false;  // more than any process id
    value = value * 10 + (*p - '0');
  }
  if (digits == 0 || *p++ != '-') return false;
  for (int i = 0; i < kRandomDigits; ++i, ++p) {
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
  }
  if (std::strcmp(p, kSuffix) != 0) return false;
  *pid = value;
  return true;
}

bool Gone(long pid) {
  // A zombie still answers, so a parent that has not reaped a killed child
  // keeps the child's temporaries until the next sweep after that. EPERM
  // is a process of another user: alive.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

void AllowUnnamedFiles(bool allowed) {
  g_unnamedAllowed.store(allowed, std::memory_order_relaxed);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

ReplacementFile::~ReplacementFile() {
  Discard();
}

bool ReplacementFile::Open(const std::string& path) {
  Discard();
  path_ = path;
  const std::string directory = DirectoryOf(path);
  if (CanNameUnnamedFiles()) {
    fd_ = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    // How kernels and file systems without unnamed files refuse them; any
    // other error (no directory, no permission, no room) a named
    // temporary would meet as well.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  // O_EXCL keeps an existing file or link out of the way.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = TemporaryName(directory);
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  temporary_.clear();
  return false;
}

bool ReplacementFile::Write(const void* data, size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReplacementFile::Commit(bool durable) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  bool ok = !durable || fsync(fd_) == 0;
  struct stat old {};
  const bool replacing = stat(path_.c_str(), &old) == 0;
  if (ok && replacing && S_ISREG(old.st_mode)) ok = fchmod(fd_, old.st_mode & 0777) == 0;
  bool placed = false;  // linked under the final name itself
  if (ok && temporary_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // A free name takes the file directly: no temporary name ever exists.
    if (!replacing &&
        linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      placed = true;
    } else if (replacing || errno == EEXIST) {
      // A name cannot be linked over; the temporary is renamed over it
      // right away, and a kill in between leaves a temporary that the
      // next sweep recognises.
      ok = false;
      for (int attempt = 0; attempt < 100 && !ok; ++attempt) {
        temporary_ = TemporaryName(DirectoryOf(path_));
        ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!ok && errno != EEXIST) break;
      }
      if (!ok) temporary_.clear();
    } else {
      ok = false;
    }
  }
  int error = ok ? 0 : errno;
  // Closed before the rename: a file system that reports write errors only
  // at close (NFS) must not have the file put in place first.
  if (close(fd_) != 0 && ok) {
    ok = false;
    error = errno;
  }
  fd_ = -1;
  if (ok && !placed && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok && placed) unlink(path_.c_str());
  if (!ok && !temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  errno = error;
  return ok;
}

void ReplacementFile::Discard() {
  if (fd_ < 0) return;
  const int error = errno;
  close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  errno = error;
}

void RemoveStaleTemporaries(const std::string& directory) {
  const int error = errno;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    errno = error;
    return;
  }
  const long self = static_cast<long>(getpid());
  while (const dirent* entry = readdir(dir)) {
    long pid = 0;
    // Our own pid on a temporary is one of our threads at work (or an
    // earlier process of the same number): never stale.
    if (!TemporaryOwner(entry->d_name, &pid) || pid == self || !Gone(pid)) continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
  errno = error;
}

void RemoveStaleTemporariesOnce(const std::string& directory) {
  // Once per directory and process: what a running writer of this process
  // left is not stale.
  static std::mutex lock;
  static std::set<std::string> swept;
  try {
    {
      std::lock_guard guard(lock);
      if (!swept.insert(directory).second) return;
    }
    RemoveStaleTemporaries(directory);
  } catch (...) {
    // No memory to remember the directory by: leave the sweep for later.
  }
}

}  // namespace lv::platform::posix
