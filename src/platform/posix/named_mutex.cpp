#include <fcntl.h>
#include <pthread.h>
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
  std::atomic<uint32_t> ready;  // 1 once the creator has set up the mutex
  pthread_mutex_t mutex;
};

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
  bool creator = true;
  int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) {
    creator = false;
    fd = shm_open(shmName.c_str(), O_RDWR, 0600);
  }
  if (fd < 0) return nullptr;
  if (creator && ftruncate(fd, sizeof(Shared)) != 0) {
    close(fd);
    shm_unlink(shmName.c_str());
    return nullptr;
  }
  if (!creator) {
    // The creator may not have sized the object yet.
    struct stat st {};
    for (int i = 0; i < 1000 && fstat(fd, &st) == 0 && st.st_size < off_t{sizeof(Shared)}; ++i) {
      usleep(1000);
    }
  }
  void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (memory == MAP_FAILED) return nullptr;
  auto* shared = static_cast<Shared*>(memory);
  if (creator) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    // The owning thread may wait again, as on the system the library
    // comes from.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&shared->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    shared->ready.store(1, std::memory_order_release);
  } else {
    for (int i = 0; i < 1000 && shared->ready.load(std::memory_order_acquire) != 1; ++i) {
      usleep(1000);
    }
    if (shared->ready.load(std::memory_order_acquire) != 1) {
      munmap(memory, sizeof(Shared));
      return nullptr;
    }
  }
  return std::make_unique<SharedMemoryMutex>(shared);
}

}  // namespace lv::platform::posix
