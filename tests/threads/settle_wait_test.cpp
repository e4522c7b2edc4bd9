// The real clock's sleep that another thread may cut short, as a resume
// waits for its stream to settle: meant to run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "posix/posix.h"

namespace lv::test {
namespace {

using Clock = std::chrono::steady_clock;

// Catches a sleep that ignores the end it waits for (the whole time
// slept) or that ends without it (a wake-up that is not the end, or none
// at all): a notice without the end changes nothing, the end cuts a long
// sleep short, and with nothing the sleep lasts its time.
TEST(SettleWaitTest, TheRealClocksSleepEndsAtTheEndAndOnlyThen) {
  platform::posix::RealClock clock;
  std::mutex mutex;
  std::condition_variable wake;
  bool ended = false;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wake.notify_all();  // a frame, say: not the end
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    wake.notify_all();
  });
  const auto start = Clock::now();
  {
    std::unique_lock lock(mutex);
    clock.SleepUnless(30000, wake, lock, [&] { return ended; });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(lock.owns_lock());
  }
  const auto slept = Clock::now() - start;
  other.join();
  EXPECT_GE(slept, std::chrono::milliseconds(55)) << "woken before the end";
  EXPECT_LT(slept, std::chrono::seconds(10)) << "the end did not cut the sleep short";

  std::unique_lock lock(mutex);
  ended = false;
  const auto again = Clock::now();
  clock.SleepUnless(50, wake, lock, [&] { return ended; });
  EXPECT_GE(Clock::now() - again, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace lv::test
