#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "posix/posix.h"

namespace lv::platform::posix {
namespace {

using Clock = std::chrono::steady_clock;

// Long enough not to spin, short against a transfer that takes a few
// milliseconds, so a waiter comes in soon after the holder lets go.
constexpr auto kRetry = std::chrono::milliseconds(1);

// One open file description of this process and the lock on it. The
// threads of the process pass a recursive gate first, whose holder alone
// takes and drops the flock. (The gate is a condition variable and not a
// recursive timed mutex, whose timed wait on the steady clock the thread
// checker cannot follow.)
struct LockFile {
  LockFile(int descriptor, pid_t process, const struct stat& st)
      : fd(descriptor), pid(process), device(st.st_dev), inode(st.st_ino) {}
  ~LockFile() { close(fd); }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Whether this thread holds the gate by `deadline`; `first` when it did
  // not hold it already.
  bool Enter(Clock::time_point deadline, bool* first) {
    std::unique_lock lock(mutex);
    const std::thread::id me = std::this_thread::get_id();
    *first = depth == 0 || owner != me;
    if (!*first) {
      ++depth;
      return true;
    }
    if (!released.wait_until(lock, deadline, [this] { return depth == 0; })) return false;
    owner = me;
    depth = 1;
    return true;
  }
  // Gives one entry back; the last drops the flock first when `locked`.
  // Only the holder leaves; anyone else's release changes nothing.
  void Leave(bool locked) {
    std::lock_guard lock(mutex);
    if (depth == 0 || owner != std::this_thread::get_id()) return;
    if (--depth > 0) return;
    if (locked) flock(fd, LOCK_UN);
    owner = std::thread::id();
    released.notify_one();
  }

  const int fd;
  const pid_t pid;  // the process that opened it
  const dev_t device;
  const ino_t inode;
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;  // guarded by mutex
  int depth = 0;          // guarded by mutex
};

// This process's open lock files by path. A file replaced under the same
// path (a device node made again at a re-plug) is another file.
std::shared_ptr<LockFile> OpenLockFile(const std::string& path) {
  // Process-wide: a flock belongs to one open file description, and a
  // second one that another library object of the process opened would
  // wait for the first as for another process, so all share one per file.
  // Kept past static destruction: a handle may outlive it.
  static auto* guard = new std::mutex;
  static auto* files = new std::map<std::string, std::weak_ptr<LockFile>>;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  std::lock_guard lock(*guard);
  std::weak_ptr<LockFile>& entry = (*files)[path];
  if (std::shared_ptr<LockFile> open = entry.lock()) {
    if (open->pid == getpid() && open->device == st.st_dev && open->inode == st.st_ino) {
      close(fd);
      return open;
    }
  }
  auto file = std::make_shared<LockFile>(fd, getpid(), st);
  entry = file;
  return file;
}

class FileLock final : public NamedMutex {
 public:
  FileLock(std::string path, std::shared_ptr<LockFile> file)
      : path_(std::move(path)), file_(std::move(file)) {}

  WaitResult Wait(int milliseconds) override {
    if (file_->pid != getpid()) {
      std::shared_ptr<LockFile> again = OpenLockFile(path_);
      if (!again) return WaitResult::kFailed;
      file_ = std::move(again);
    }
    LockFile& f = *file_;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    bool first = false;
    if (!f.Enter(deadline, &first)) return WaitResult::kTimedOut;
    if (!first) return WaitResult::kAcquired;
    for (;;) {
      if (flock(f.fd, LOCK_EX | LOCK_NB) == 0) return WaitResult::kAcquired;
      const int error = errno;
      const Clock::time_point now = Clock::now();
      const bool busy = error == EWOULDBLOCK || error == EINTR;
      if (!busy || now >= deadline) {
        f.Leave(/*locked=*/false);
        errno = error;
        return busy ? WaitResult::kTimedOut : WaitResult::kFailed;
      }
      std::this_thread::sleep_for(std::min<Clock::duration>(kRetry, deadline - now));
    }
  }

  void Release() override { file_->Leave(/*locked=*/true); }

 private:
  const std::string path_;
  std::shared_ptr<LockFile> file_;
};

}  // namespace

std::unique_ptr<NamedMutex> OpenFileLock(const std::string& path) {
  std::shared_ptr<LockFile> file = OpenLockFile(path);
  if (!file) return nullptr;
  return std::make_unique<FileLock>(path, std::move(file));
}

}  // namespace lv::platform::posix
