#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>

#include "posix/posix.h"

namespace lv::platform::posix {
namespace {

// In the shared memory: the mutex, and who holds it how often, so that a
// release by anyone but the holder changes nothing (the holder's thread id
// is unique across the processes that share it).
struct Shared {
  pthread_mutex_t mutex;
  std::atomic<pid_t> holder;  // thread id; 0 when free; written by the holder only
  int depth;
};

class ForkSharedMutex final : public NamedMutex {
 public:
  explicit ForkSharedMutex(Shared* shared) : shared_(shared), mutex_(&shared->mutex) {}

  WaitResult Wait(int milliseconds) override {
    // A free mutex, or one whose holder died, is settled by a first try
    // (which the thread checker also follows when the holder died).
    int rc = pthread_mutex_trylock(mutex_);
    if (rc == EBUSY && milliseconds > 0) {
      timespec deadline{};
      clock_gettime(CLOCK_REALTIME, &deadline);
      deadline.tv_sec += milliseconds / 1000;
      deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
      if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
      }
      rc = pthread_mutex_timedlock(mutex_, &deadline);
    }
    switch (rc) {
      case 0:
        shared_->holder = gettid();
        ++shared_->depth;
        return WaitResult::kAcquired;
      case EBUSY:
      case ETIMEDOUT:
        return WaitResult::kTimedOut;
      case EOWNERDEAD:
        // The holder died. Make the mutex usable again and let it go: the
        // caller treats an abandoned wait as a failure and will not release.
        shared_->holder = 0;
        shared_->depth = 0;
        pthread_mutex_consistent(mutex_);
        pthread_mutex_unlock(mutex_);
        return WaitResult::kAbandoned;
      default:
        return WaitResult::kFailed;
    }
  }

  void Release() override {
    if (shared_->holder != gettid() || shared_->depth == 0) return;
    if (--shared_->depth == 0) shared_->holder = 0;
    pthread_mutex_unlock(mutex_);
  }

 private:
  Shared* const shared_;
  pthread_mutex_t* const mutex_;
};

// A mutex in fresh memory that forked children share; null on failure.
Shared* MakeShared() {
  void* memory =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  auto* shared = static_cast<Shared*>(memory);  // zeroed: free
  pthread_mutex_t* mutex = &shared->mutex;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  // The owning thread may wait again, as on the system the library
  // comes from.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  const int rc = pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    munmap(memory, sizeof(Shared));
    errno = rc;
    return nullptr;
  }
  return shared;
}

}  // namespace

std::unique_ptr<NamedMutex> ForkSharedMutexFactory::Create(const std::string& name) {
  // Process-wide as the names are: every library object that opens a name
  // shares its mutex. Kept past static destruction, with the memory they
  // name.
  static auto* guard = new std::mutex;
  static auto* named = new std::map<std::string, Shared*>;
  std::lock_guard lock(*guard);
  Shared*& shared = (*named)[name];
  if (shared == nullptr) shared = MakeShared();
  if (shared == nullptr) return nullptr;
  return std::make_unique<ForkSharedMutex>(shared);
}

}  // namespace lv::platform::posix
