// The row-worker pool: every row of a job handled exactly once by a worker
// index that is never in use twice at the same moment, chunks handed out as
// they are asked for, jobs from two threads at once, and threads that
// exist only while a count above one is set.
#include "parallel/row_workers.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace lv {
namespace {

// Checks one job: each row seen once, chunk bounds where they belong,
// worker indices in range and never shared by two calls at once.
struct CheckedJob {
  int count = 1;
  int chunk = 1;
  std::vector<std::atomic<int>> seen;
  std::atomic<int> busy[RowWorkers::kMaxWorkers] = {};
  std::atomic<bool> wrong{false};

  CheckedJob(int rows, int workers, int chunkRows)
      : count(workers), chunk(chunkRows), seen(static_cast<size_t>(rows)) {}

  void operator()(int worker, int begin, int end) {
    if (worker < 0 || worker >= count || begin % chunk != 0 || end <= begin ||
        end - begin > chunk || end > static_cast<int>(seen.size())) {
      wrong = true;
      return;
    }
    if (busy[worker].exchange(1) != 0) wrong = true;
    for (int r = begin; r < end; ++r) seen[static_cast<size_t>(r)].fetch_add(1);
    // A little work, so that several workers overlap.
    volatile unsigned sink = 0;
    for (int i = 0; i < 200 * (end - begin); ++i) sink = sink + static_cast<unsigned>(i);
    busy[worker].store(0);
  }

  bool EveryRowOnce() const {
    for (const auto& s : seen) {
      if (s.load() != 1) return false;
    }
    return true;
  }
};

TEST(RowWorkersTest, EveryRowOnceForEachCountAndChunk) {
  for (const int workers : {1, 2, 4, 7}) {
    RowWorkers pool;
    ASSERT_TRUE(pool.SetCount(workers));
    EXPECT_EQ(pool.Count(), workers);
    for (const int rows : {1, 5, 64, 1081}) {
      for (const int chunk : {1, 3, 16, 4000}) {
        CheckedJob job(rows, workers, chunk);
        pool.Run(rows, chunk, job);
        EXPECT_FALSE(job.wrong) << workers << " workers, " << rows << " rows, chunk " << chunk;
        EXPECT_TRUE(job.EveryRowOnce())
            << workers << " workers, " << rows << " rows, chunk " << chunk;
      }
    }
  }
}

// Chunks go to whoever asks next: while one worker is held on row 0 the
// others must be able to finish every other row. A pool that gave each
// worker a fixed share would leave the rest of row 0's share undone and
// run into the time-out. The job runs on a fresh pool, on threads still
// watching for it, and again once they have gone to sleep: a pool that did
// not wake its sleeping threads would leave the rows to the held caller.
TEST(RowWorkersTest, OneSlowChunkDoesNotHoldUpTheRest) {
  RowWorkers pool;
  ASSERT_TRUE(pool.SetCount(4));
  constexpr int kRows = 40;
  for (int round = 0; round < 3; ++round) {
    if (round > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(20 * RowWorkers::kSpinMicros));
    }
    std::atomic<int> others{0};
    std::atomic<bool> timedOut{false};
    auto job = [&](int, int begin, int end) {
      for (int r = begin; r < end; ++r) {
        if (r != 0) {
          others.fetch_add(1);
          continue;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (others.load() < kRows - 1) {
          if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    };
    pool.Run(kRows, 1, job);
    EXPECT_FALSE(timedOut) << "round " << round;
    EXPECT_EQ(others.load(), kRows - 1);
  }
}

// Two threads handing jobs to one pool, while a third changes its count:
// every job is done whole, whichever way it ran.
TEST(RowWorkersTest, JobsFromSeveralThreadsAndCountChanges) {
  RowWorkers pool;
  ASSERT_TRUE(pool.SetCount(3));
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  auto submitter = [&](int rows) {
    for (int i = 0; i < 200 && !failed; ++i) {
      CheckedJob job(rows, RowWorkers::kMaxWorkers, 2);
      pool.Run(rows, 2, job);
      if (job.wrong || !job.EveryRowOnce()) failed = true;
    }
  };
  std::thread changer([&] {
    int n = 1;
    while (!stop) {
      if (!pool.SetCount(n)) failed = true;
      n = n % 5 + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread a(submitter, 37);
  std::thread b(submitter, 90);
  a.join();
  b.join();
  stop = true;
  changer.join();
  EXPECT_FALSE(failed);
}

TEST(RowWorkersTest, CountOutsideTheRangeIsRefused) {
  RowWorkers pool;
  ASSERT_TRUE(pool.SetCount(2));
  EXPECT_FALSE(pool.SetCount(0));
  EXPECT_FALSE(pool.SetCount(RowWorkers::kMaxWorkers + 1));
  EXPECT_EQ(pool.Count(), 2);
  RowWorkers idle;
  EXPECT_EQ(idle.Count(), 1);
}

// The names of this process's threads.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

int Named(const std::string& name) {
  int n = 0;
  for (const auto& s : ThreadNames()) n += s == name;
  return n;
}

// The thread count once threads that were joined have left /proc: a joined
// thread can stay listed for a moment while the kernel finishes it.
size_t SettledThreadCount(size_t expected) {
  size_t n = ThreadNames().size();
  for (int i = 0; i < 2000 && n != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = ThreadNames().size();
  }
  return n;
}

// A pool starts no thread until asked for more than one worker, names the
// threads it starts, and ends them when set back to one or destroyed.
TEST(RowWorkersTest, ThreadsExistOnlyWhileAskedFor) {
  if (ThreadNames().empty()) GTEST_SKIP() << "no /proc/self/task";
  // A sanitizer's runtime starts a thread of its own with the first thread
  // of the program; let that happen before counting.
  std::thread([] {}).join();
  const size_t before = ThreadNames().size();
  {
    RowWorkers pool;
    EXPECT_EQ(ThreadNames().size(), before);
    ASSERT_TRUE(pool.SetCount(4, "lv-test-rows-long-name"));
    EXPECT_EQ(Named("lv-test-rows-lo"), 3);
    ASSERT_TRUE(pool.SetCount(1));
    EXPECT_EQ(SettledThreadCount(before), before);
    ASSERT_TRUE(pool.SetCount(2, "lv-test-rows"));
    EXPECT_EQ(Named("lv-test-rows"), 1);
  }
  EXPECT_EQ(SettledThreadCount(before), before);
}

}  // namespace
}  // namespace lv
