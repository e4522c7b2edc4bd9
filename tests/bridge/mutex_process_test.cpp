// The named mutex against another process: a holder that keeps it past
// the time-out, and a holder that dies with it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "bridge/bridge_test_support.h"
#include "platform/platform.h"

namespace lv::test {
namespace {

using Clock = std::chrono::steady_clock;

// Forks a child that takes the bridge mutex, tells the parent, keeps it
// for `holdMs` and then releases it (or, when `die`, exits holding it).
pid_t ForkHolder(int holdMs, bool die) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    auto mutex = TheLibrary().Platform().mutexes->Create(bridge::kBridgeMutexName);
    const bool held = mutex && mutex->Wait(0) == platform::WaitResult::kAcquired;
    const char byte = held ? 1 : 0;
    if (write(ready[1], &byte, 1) != 1) _exit(2);
    if (!held) _exit(3);
    if (die) _exit(0);
    usleep(static_cast<useconds_t>(holdMs) * 1000);
    mutex->Release();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  const bool ok = child > 0 && read(ready[0], &byte, 1) == 1 && byte == 1;
  close(ready[0]);
  return ok ? child : -1;
}

int Reap(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using MutexProcessTest = BridgeTest;

// Catches a wait without its limit or a transfer that goes ahead while
// another process holds the mutex.
TEST_F(MutexProcessTest, HolderInAnotherProcessTimesTransfersOut) {
  ASSERT_EQ(OpenChannel("xu"), 1);
  const pid_t child = ForkHolder(1500, false);
  ASSERT_GT(child, 0);
  const uint8_t address = 0x43;
  const uint8_t data = 3;
  const auto start = Clock::now();
  EXPECT_EQ(Bridge().I2cWrite(0xBA, 1, &address, 1, &data), platform::E_FAIL);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_GE(waited.count(), 950);
  EXPECT_LT(waited.count(), 1450);
  EXPECT_EQ(Events({"mutex.wait"}), std::vector<std::string>{"mutex.wait timeout"});
  EXPECT_TRUE(Events({"xu.", "bridge.", "i2c."}).empty());
  EXPECT_EQ(sim::SensorRegister(0x43), 8);
  EXPECT_EQ(Reap(child), 0);
  EXPECT_EQ(Bridge().I2cWrite(0xBA, 1, &address, 1, &data), platform::S_OK);
  EXPECT_EQ(sim::SensorRegister(0x43), 3);
}

// Catches an abandoned mutex taken as acquired, or left unusable.
TEST_F(MutexProcessTest, HolderThatDiedFailsOneTransferThenTheNextWorks) {
  ASSERT_EQ(OpenChannel("hid"), 1);
  const pid_t child = ForkHolder(0, true);
  ASSERT_GT(child, 0);
  ASSERT_EQ(Reap(child), 0);
  uint32_t value = 0;
  EXPECT_EQ(Bridge().ReadRegister(0x0A, 1, &value), platform::E_FAIL);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(Events({"mutex.wait"}), std::vector<std::string>{"mutex.wait abandoned"});
  EXPECT_TRUE(Events({"hid.", "bridge."}).empty());
  EXPECT_EQ(Bridge().ReadRegister(0x0A, 1, &value), platform::S_OK);
  EXPECT_EQ(value, sim::BridgeRegister(0x0A));
}

// Catches the simulated camera taking a machine-wide object: it took the
// shared-memory object of its name, which the first user made private to
// itself, so another user's process (here a child that becomes nobody and
// opens the bridge again) made no mutex and sent nothing. The camera is
// one inside this process and the processes it forks.
TEST_F(MutexProcessTest, AnotherUserOpeningTheBridgeAgainReachesTheSensor) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(OpenChannel("hid"), 1);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    if (Bridge().Open() != 1) _exit(1);
    const uint8_t address = 0x43;
    const uint8_t data = 5;
    if (Bridge().I2cWrite(0xBA, 1, &address, 1, &data) != platform::S_OK) _exit(2);
    _exit(sim::SensorRegister(0x43) == 5 ? 0 : 3);
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(Reap(child), 0);
}

}  // namespace
}  // namespace lv::test
