// The cross-process mutexes against other processes: a holder that keeps
// the lock past another's time-out, a holder that dies with it, and a
// forked child that waits on the handle it inherited.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "posix/posix.h"

namespace lv::test {
namespace {

using platform::NamedMutex;
using platform::WaitResult;
using Clock = std::chrono::steady_clock;

// Runs `body` in a child process: "exit N" with its result, or "signal N".
std::string InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return "no child";
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// A file to lock in a scratch directory, removed afterwards.
class LockedFile {
 public:
  LockedFile() {
    std::string pattern = testing::TempDir() + "named-mutex-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) directory_ = pattern;
    path_ = directory_ + "/node";
    std::ofstream(path_) << "";
  }
  ~LockedFile() {
    unlink(path_.c_str());
    rmdir(directory_.c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

// The two kinds: the file lock of the Linux platform's camera node, and
// the simulated camera's mutex that forked children share.
struct Kind {
  const char* name;
  // Opens the mutex this process and its children share; each call is
  // another handle on it.
  std::function<std::unique_ptr<NamedMutex>()> open;
  // What a wait after a holder died gives first.
  WaitResult afterDeath;
};

std::vector<Kind> Kinds(const LockedFile& file) {
  const std::string path = file.Path();
  const std::string name = "test mutex " + std::to_string(getpid());
  return {
      {"file lock", [path] { return platform::posix::OpenFileLock(path); }, WaitResult::kAcquired},
      {"fork shared", [name] { return platform::posix::ForkSharedMutexFactory().Create(name); },
       WaitResult::kAbandoned},
  };
}

// Catches a wait without its limit, one that ends before it, and a lock
// another process can take while it is held: a second process times out
// after about the second it asked for, and takes the lock once the first
// lets go. The file is opened read-only, as a user without write access
// to the camera's node opens it.
TEST(CrossProcessMutex, FileLockHolderTimesAnotherProcessOutForItsWaitOnly) {
  LockedFile file;
  auto held = platform::posix::OpenFileLock(file.Path());
  ASSERT_TRUE(held);
  ASSERT_EQ(held->Wait(0), WaitResult::kAcquired);
  EXPECT_EQ(InChild([&] {
              auto mutex = platform::posix::OpenFileLock(file.Path());
              if (!mutex) return 1;
              const auto start = Clock::now();
              if (mutex->Wait(1000) != WaitResult::kTimedOut) return 2;
              const auto waited = Clock::now() - start;
              if (waited < std::chrono::milliseconds(990)) return 3;
              if (waited > std::chrono::milliseconds(1400)) return 4;
              return 0;
            }),
            "exit 0");
  held->Release();
  EXPECT_EQ(InChild([&] {
              auto mutex = platform::posix::OpenFileLock(file.Path());
              return mutex && mutex->Wait(0) == WaitResult::kAcquired ? 0 : 1;
            }),
            "exit 0");
}

// Catches a mutex that a dead holder blocks for good, or one whose death
// goes unreported where the kind can report it: after a child died
// holding it, the first wait gives the kind's answer and the next one
// acquires.
TEST(CrossProcessMutex, HolderThatDiedLeavesTheMutexUsable) {
  LockedFile file;
  for (const Kind& kind : Kinds(file)) {
    SCOPED_TRACE(kind.name);
    auto mutex = kind.open();
    ASSERT_TRUE(mutex);
    ASSERT_EQ(InChild([&] {
                auto mine = kind.open();
                return mine && mine->Wait(0) == WaitResult::kAcquired ? 0 : 1;
              }),
              "exit 0");
    EXPECT_EQ(mutex->Wait(0), kind.afterDeath);
    if (kind.afterDeath == WaitResult::kAcquired) mutex->Release();
    ASSERT_EQ(mutex->Wait(0), WaitResult::kAcquired);
    mutex->Release();
  }
}

// Catches a forked child let in beside its parent: flock belongs to the
// open file description, which a child shares with its parent, so a child
// that waits on the handle it inherited must lock a description of its
// own. While the child holds the mutex through that handle, the parent
// does not get it.
TEST(CrossProcessMutex, ForkedChildHoldingTheInheritedHandleExcludesItsParent) {
  LockedFile file;
  for (const Kind& kind : Kinds(file)) {
    SCOPED_TRACE(kind.name);
    auto mutex = kind.open();
    ASSERT_TRUE(mutex);
    int held[2];
    int done[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(held[0]);
      close(done[1]);
      const char byte = mutex->Wait(0) == WaitResult::kAcquired ? 1 : 0;
      if (write(held[1], &byte, 1) != 1) _exit(2);
      char ignored = 0;
      (void)read(done[0], &ignored, 1);  // until the parent closes its end
      mutex->Release();
      _exit(0);
    }
    close(held[1]);
    close(done[0]);
    char byte = 0;
    ASSERT_EQ(read(held[0], &byte, 1), 1);
    EXPECT_EQ(byte, 1) << "the child did not get the mutex";
    EXPECT_EQ(mutex->Wait(0), WaitResult::kTimedOut) << "parent and child held it at once";
    close(done[1]);
    close(held[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(mutex->Wait(0), WaitResult::kAcquired);
    mutex->Release();
  }
}

// Catches an open that leaves nothing to wait on: a path that cannot be
// opened gives no mutex and says why.
TEST(CrossProcessMutex, FileLockOnAMissingFileIsRefused) {
  errno = 0;
  EXPECT_FALSE(platform::posix::OpenFileLock("/nonexistent/video0"));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace lv::test
