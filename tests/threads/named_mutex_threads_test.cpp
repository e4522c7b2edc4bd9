// The cross-process mutexes between the threads of one process: the file
// lock's flock is the process's, so only the mutex in front of it keeps
// threads apart; and both kinds are recursive for their holder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "posix/posix.h"

namespace lv::test {
namespace {

using platform::NamedMutex;
using platform::WaitResult;

class ScratchFile {
 public:
  ScratchFile() : path_(testing::TempDir() + "mutex-threads-" + std::to_string(getpid())) {
    std::ofstream(path_) << "";
  }
  ~ScratchFile() { unlink(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

struct Kind {
  const char* name;
  std::function<std::unique_ptr<NamedMutex>()> open;
};

std::vector<Kind> Kinds(const ScratchFile& file) {
  const std::string path = file.Path();
  const std::string name = "threads test " + std::to_string(getpid());
  return {
      {"file lock", [path] { return platform::posix::OpenFileLock(path); }},
      {"fork shared", [name] { return platform::posix::ForkSharedMutexFactory().Create(name); }}};
}

// Catches threads of one process let in together (flock lets every thread
// of the holding process through): threads on handles of their own, all
// on the same file, count under the mutex without losing a step, and
// ThreadSanitizer sees no race on the count.
TEST(MutexThreads, ThreadsOfOneProcessExcludeEachOther) {
  ScratchFile file;
  for (const Kind& kind : Kinds(file)) {
    SCOPED_TRACE(kind.name);
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    int count = 0;
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<NamedMutex>> handles;
    for (int t = 0; t < kThreads; ++t) handles.push_back(kind.open());
    for (const auto& handle : handles) ASSERT_TRUE(handle);
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        NamedMutex& mine = *handles[static_cast<size_t>(t)];
        for (int r = 0; r < kRounds; ++r) {
          if (mine.Wait(5000) != WaitResult::kAcquired) {
            ++failed;
            continue;
          }
          const int seen = count;
          std::this_thread::yield();
          count = seen + 1;
          mine.Release();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(count, kThreads * kRounds);
  }
}

// Catches a mutex that the holder cannot enter again, one that the first
// of two releases lets go, and one that another thread's release lets
// go: only the holder's last release lets another thread in.
TEST(MutexThreads, HolderMayWaitAgainAndOnlyItsLastReleaseLetsGo) {
  ScratchFile file;
  for (const Kind& kind : Kinds(file)) {
    SCOPED_TRACE(kind.name);
    auto mutex = kind.open();
    auto other = kind.open();
    ASSERT_TRUE(mutex && other);
    const auto fromOtherThread = [&](const std::function<WaitResult()>& call) {
      WaitResult r = WaitResult::kFailed;
      std::thread([&] { r = call(); }).join();
      return r;
    };
    const auto otherWaits = [&] {
      const WaitResult r = other->Wait(20);
      if (r == WaitResult::kAcquired) other->Release();
      return r;
    };
    ASSERT_EQ(mutex->Wait(0), WaitResult::kAcquired);
    ASSERT_EQ(mutex->Wait(0), WaitResult::kAcquired);
    mutex->Release();
    EXPECT_EQ(fromOtherThread(otherWaits), WaitResult::kTimedOut) << "the first release let go";
    fromOtherThread([&] {
      mutex->Release();
      return WaitResult::kAcquired;
    });
    EXPECT_EQ(fromOtherThread(otherWaits), WaitResult::kTimedOut)
        << "another thread's release let go";
    mutex->Release();
    EXPECT_EQ(fromOtherThread(otherWaits), WaitResult::kAcquired);
  }
}

}  // namespace
}  // namespace lv::test
