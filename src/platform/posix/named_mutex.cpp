#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>

#include "platform/posix/posix.h"

namespace lv::platform::posix {
namespace {

struct Shared {
  std::atomic<uint32_t> ready;  // kReady once the mutex has been set up
  pthread_mutex_t mutex;
};

// Earlier releases of the library, which other processes may still run,
// wait for exactly this value before they use the mutex.
constexpr uint32_t kReady = 1;

class SharedMemoryMutex final : public NamedMutex {
 public:
  explicit SharedMemoryMutex(Shared* shared) : shared_(shared) {}
  ~SharedMemoryMutex() override { munmap(shared_, sizeof(Shared)); }

  WaitResult Wait(int milliseconds) override {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    const int rc = pthread_mutex_timedlock(&shared_->mutex, &deadline);
    switch (rc) {
      case 0:
        return WaitResult::kAcquired;
      case ETIMEDOUT:
        return WaitResult::kTimedOut;
      case EOWNERDEAD:
        // The holder died. Make the mutex usable again and let it go: the
        // caller treats an abandoned wait as a failure and will not release.
        pthread_mutex_consistent(&shared_->mutex);
        pthread_mutex_unlock(&shared_->mutex);
        return WaitResult::kAbandoned;
      default:
        return WaitResult::kFailed;
    }
  }

  void Release() override { pthread_mutex_unlock(&shared_->mutex); }

 private:
  Shared* shared_;
};

// Whoever sizes and sets up the object holds its file lock meanwhile. The
// lock goes with its holder's process, so a creator that died half-way
// leaves an unfinished object but no lock, and the next opener finishes
// the job instead of waiting for it for ever. Setting up takes
// microseconds; a second is far past anything but a stopped process.
bool LockForSetUp(int fd) {
  for (int i = 0; i < 1000; ++i) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    usleep(1000);
  }
  return false;
}

// Under the set-up lock: sizes the object if needed (a mapping past its
// end would fault on first touch), maps it and sets the mutex up unless a
// finished set-up is marked.
Shared* MapAndSetUp(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return nullptr;
  if (st.st_size < off_t{sizeof(Shared)} && ftruncate(fd, sizeof(Shared)) != 0) return nullptr;
  void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return nullptr;
  auto* shared = static_cast<Shared*>(memory);
  if (shared->ready.load(std::memory_order_acquire) == kReady) return shared;
  // Not marked: nobody has used this mutex, so it can be set up afresh.
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  // The owning thread may wait again, as on the system the library
  // comes from.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  const int rc = pthread_mutex_init(&shared->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    munmap(memory, sizeof(Shared));
    return nullptr;
  }
  shared->ready.store(kReady, std::memory_order_release);
  return shared;
}

}  // namespace

std::string SharedMemoryName(const std::string& mutexName) {
  std::string name = "/lumenvista-";
  for (char c : mutexName) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name.push_back(plain ? c : '_');
  }
  return name;
}

std::unique_ptr<NamedMutex> SharedMemoryMutexFactory::Create(const std::string& name) {
  const std::string shmName = SharedMemoryName(name);
  const int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0) return nullptr;
  Shared* shared = nullptr;
  if (LockForSetUp(fd)) {
    shared = MapAndSetUp(fd);
    flock(fd, LOCK_UN);
  }
  close(fd);
  if (shared == nullptr) return nullptr;
  return std::make_unique<SharedMemoryMutex>(shared);
}

}  // namespace lv::platform::posix
