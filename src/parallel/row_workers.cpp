/*
 * Cuts a range of rows into chunks that the caller and the pool's threads claim one by one through
 * a compare-exchange on next_. RunErased publishes the task and a new generation under mutex_,
 * works as worker 0, then waits until finished_ equals the chunk count. ThreadMain notices the new
 * generation, copies the task and enters the same Work loop. runMutex_ is held across a whole
 * pooled job and across changes to threads_, and is taken before mutex_.
 */
#include "parallel/row_workers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#ifdef __linux__
#include <pthread.h>
#endif

namespace lv {
namespace {

constexpr uint64_t kChunkMask = 0xFFFFFFFFu;

uint64_t Pack(uint32_t generation, uint32_t chunk) {
  // Generation 3 with chunk 5 packs to 0x0000000300000005, so adding 1 to the word claims a chunk
  // and leaves the generation alone.
  return (uint64_t{generation} << 32) | chunk;
}

void NameThread(std::thread& thread, const char* name) {
#ifdef __linux__
  char shortName[16] = {};
  // Linux refuses thread names longer than 15 characters plus the terminator, so the copy stops at
  // 15 and the zeroed last byte ends the string.
  std::strncpy(shortName, name != nullptr ? name : "", sizeof shortName - 1);
  (void)pthread_setname_np(thread.native_handle(), shortName);
#else
  (void)thread;
  (void)name;
#endif
}

// Calls `done` until it returns true or kSpinMicros have passed; whether it
// did.
template <typename Done>
bool WatchFor(Done done) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::microseconds(RowWorkers::kSpinMicros);
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace

RowWorkers::~RowWorkers() {
  std::lock_guard run(runMutex_);
  StopThreads();
}

bool RowWorkers::SetCount(int count, const char* name) {
  if (count < 1 || count > kMaxWorkers) return false;
  std::lock_guard run(runMutex_);
  StopThreads();
  count_.store(1, std::memory_order_relaxed);
  if (count == 1) return true;
  uint32_t current;
  {
    std::lock_guard lock(mutex_);
    current = generation_;
  }
  try {
    threads_.reserve(static_cast<size_t>(count - 1));
    for (int worker = 1; worker < count; ++worker) {
      // The generation is handed over, not read by the new thread: a job
      // that begins before the thread first runs must still count as new.
      threads_.emplace_back(&RowWorkers::ThreadMain, this, worker, current);
      NameThread(threads_.back(), name);
    }
  } catch (const std::exception&) {
    StopThreads();
    return false;
  }
  count_.store(count, std::memory_order_relaxed);
  return true;
}

// The caller holds runMutex_, so no pooled job is in progress. The flag is set under mutex_ so
// that a thread about to wait cannot miss the wake, and the joins run without mutex_ because
// exiting threads need it.
void RowWorkers::StopThreads() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    stopping_.store(true, std::memory_order_relaxed);
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard lock(mutex_);
  stop_ = false;
  stopping_.store(false, std::memory_order_relaxed);
}

void RowWorkers::Watch(uint32_t seen) const {
  WatchFor([&] {
    return published_.load(std::memory_order_acquire) != seen ||
           stopping_.load(std::memory_order_relaxed);
  });
}

void RowWorkers::ThreadMain(int worker, uint32_t seen) {
  for (;;) {
    Watch(seen);
    Task task;
    {
      std::unique_lock lock(mutex_);
      if (!stop_ && generation_ == seen) {
        ++sleeping_;
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        --sleeping_;
      }
      if (stop_) return;
      seen = generation_;
      // A copy, because the next job may overwrite task_ while this thread is still leaving Work
      // with the old one.
      task = task_;
    }
    Work(task, seen, worker);
  }
}

void RowWorkers::Work(const Task& task, uint32_t generation, int worker) {
  for (;;) {
    uint64_t current = next_.load(std::memory_order_relaxed);
    uint32_t index;
    do {
      // Both tests run again whenever the exchange fails, since it reloads current. The generation
      // goes first: task.chunks means nothing against another job's index.
      if (static_cast<uint32_t>(current >> 32) != generation) return;
      index = static_cast<uint32_t>(current & kChunkMask);
      if (index >= static_cast<uint32_t>(task.chunks)) return;
    } while (!next_.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                          std::memory_order_relaxed));
    const int begin = static_cast<int>(index) * task.chunk;
    const int end = std::min(task.rows, begin + task.chunk);
    task.call(task.job, worker, begin, end);
    // Only the call that completes the last chunk sees this equality. Taking mutex_ before
    // notifying keeps the signal from falling between the caller's test and its sleep.
    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == task.chunks) {
      std::lock_guard lock(mutex_);
      done_.notify_all();
    }
  }
}

void RowWorkers::RunErased(int rows, int chunk, Trampoline call, void* job) {
  if (rows <= 0) return;
  chunk = std::max(chunk, 1);
  // Rounds up: 10 rows in chunks of 4 give 9 / 4 + 1 = 3, covering [0, 4), [4, 8) and [8, 10).
  const int chunks = (rows - 1) / chunk + 1;
  std::unique_lock run(runMutex_, std::try_to_lock);
  if (!run.owns_lock() || threads_.empty() || chunks == 1) {
    for (int begin = 0; begin < rows; begin += chunk) {
      call(job, 0, begin, std::min(rows, begin + chunk));
    }
    return;
  }
  Task task{call, job, rows, chunk, chunks};
  uint32_t generation;
  int wakes;
  bool wakeAll;
  {
    std::lock_guard lock(mutex_);
    generation = ++generation_;
    task_ = task;
    finished_.store(0, std::memory_order_relaxed);
    next_.store(Pack(generation, 0), std::memory_order_release);
    published_.store(generation, std::memory_order_release);
    // The caller takes a chunk itself; a thread still watching needs no
    // wake. Counting those is not worth it: a wake too many finds the
    // chunks gone and sleeps again.
    wakes = std::min(sleeping_, chunks - 1);
    // With 5 threads sleeping and 3 chunks, wakes is 2 and two single notifies follow; with 8
    // chunks it is 5, and one notify_all does.
    wakeAll = wakes == sleeping_;
  }
  if (wakeAll) {
    wake_.notify_all();
  } else {
    for (int i = 0; i < wakes; ++i) wake_.notify_one();
  }
  Work(task, generation, 0);
  // The other threads' last chunks end within microseconds of the
  // caller's: watching for them spares it a sleep and a wake.
  if (WatchFor([&] { return finished_.load(std::memory_order_acquire) == chunks; })) return;
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == chunks; });
}

}  // namespace lv
