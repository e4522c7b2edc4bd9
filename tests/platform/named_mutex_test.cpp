// The shared-memory mutex across processes: objects left behind by a
// creator that died before finishing, and processes that create the same
// mutex at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/posix/posix.h"

namespace lv::test {
namespace {

using platform::WaitResult;
using platform::posix::SharedMemoryMutexFactory;
using platform::posix::SharedMemoryName;

// A name no other test program or run meets; its shared-memory object is
// removed before and after.
class UniqueMutexName {
 public:
  explicit UniqueMutexName(const std::string& what)
      : name_("test " + what + " " + std::to_string(getpid())) {
    shm_unlink(Object().c_str());
  }
  ~UniqueMutexName() { shm_unlink(Object().c_str()); }
  const std::string& Name() const { return name_; }
  std::string Object() const { return SharedMemoryName(name_); }

 private:
  std::string name_;
};

// Runs `body` in a child process: "exit N" with its result, or "signal N"
// when it crashed (a fault in a mapping shows as SIGBUS).
std::string InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return "no child";
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// 0 when the mutex opens and can be taken and given back.
int OpenTakeRelease(const std::string& name) {
  SharedMemoryMutexFactory factory;
  auto mutex = factory.Create(name);
  if (!mutex) return 1;
  if (mutex->Wait(0) != WaitResult::kAcquired) return 2;
  mutex->Release();
  return 0;
}

off_t ObjectSize(const std::string& object) {
  const int fd = shm_open(object.c_str(), O_RDONLY, 0);
  struct stat st {};
  const bool ok = fd >= 0 && fstat(fd, &st) == 0;
  if (fd >= 0) close(fd);
  return ok ? st.st_size : -1;
}

// A creator killed after creating the object and before sizing it leaves
// an empty object; one killed after sizing it leaves zeros. Catches an
// opener that maps past the end of the empty object (SIGBUS on first
// touch) and one that gives up on the zeros, failing every transfer until
// someone deletes the object.
TEST(SharedMemoryMutex, NextOpenRecoversWhatADeadCreatorLeft) {
  // The size a finished creator gives the object.
  off_t fullSize = 0;
  {
    UniqueMutexName probe("probe");
    ASSERT_EQ(OpenTakeRelease(probe.Name()), 0);
    fullSize = ObjectSize(probe.Object());
    ASSERT_GT(fullSize, 0);
  }
  struct Leftover {
    const char* what;
    off_t size;
  };
  for (const Leftover& leftover : {Leftover{"never sized", 0}, Leftover{"sized", fullSize}}) {
    UniqueMutexName name(leftover.what);
    const int fd = shm_open(name.Object().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, leftover.size), 0);
    close(fd);
    // In a child first: the old fault kills the process that opens.
    ASSERT_EQ(InChild([&] { return OpenTakeRelease(name.Name()); }), "exit 0") << leftover.what;
    // The object is whole now: a second opener sees the same mutex.
    EXPECT_EQ(ObjectSize(name.Object()), fullSize) << leftover.what;
    SharedMemoryMutexFactory factory;
    auto held = factory.Create(name.Name());
    ASSERT_TRUE(held) << leftover.what;
    ASSERT_EQ(held->Wait(0), WaitResult::kAcquired);
    EXPECT_EQ(InChild([&] {
                SharedMemoryMutexFactory other;
                auto mutex = other.Create(name.Name());
                return mutex && mutex->Wait(50) == WaitResult::kTimedOut ? 0 : 1;
              }),
              "exit 0")
        << leftover.what;
    held->Release();
  }
}

// Earlier releases of the library, which other programs on the machine may
// still load, take an object whose first word is 1 as set up and give up
// on any other: a marker of a different value made every one of their
// bridge transfers fail while a newer process had created the object.
TEST(SharedMemoryMutex, ObjectReadsAsSetUpToEarlierReleases) {
  UniqueMutexName name("marker");
  SharedMemoryMutexFactory factory;
  auto mutex = factory.Create(name.Name());
  ASSERT_TRUE(mutex);
  const int fd = shm_open(name.Object().c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  uint32_t marker = 0;
  ASSERT_EQ(pread(fd, &marker, sizeof marker, 0), static_cast<ssize_t>(sizeof marker));
  close(fd);
  EXPECT_EQ(marker, 1u);
}

// Processes that open a new name at the same moment must all end up with
// one and the same mutex: catches a second set-up over a mutex already in
// use, which lets two holders in at once and loses their updates.
TEST(SharedMemoryMutex, ProcessesCreatingAtOnceShareOneMutex) {
  UniqueMutexName name("race");
  constexpr int kChildren = 4;
  constexpr int kRounds = 50;
  void* memory =
      mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* counter = static_cast<volatile int*>(memory);
  *counter = 0;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    const pid_t child = fork();
    if (child == 0) {
      close(start[1]);
      char go = 0;
      if (read(start[0], &go, 1) != 0) _exit(4);  // released together when the pipe closes
      SharedMemoryMutexFactory factory;
      auto mutex = factory.Create(name.Name());
      if (!mutex) _exit(1);
      for (int r = 0; r < kRounds; ++r) {
        if (mutex->Wait(5000) != WaitResult::kAcquired) _exit(2);
        const int seen = *counter;
        usleep(100);
        *counter = seen + 1;
        mutex->Release();
      }
      _exit(0);
    }
    children.push_back(child);
  }
  close(start[0]);
  close(start[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(*counter, kChildren * kRounds);
  munmap(memory, sizeof(int));
}

}  // namespace
}  // namespace lv::test
