// A small pool of persistent threads that share the rows of one frame.
//
// A job covers rows [0, rows) and is cut into chunks of a few rows, which
// the caller and the pool's threads take one after another from a shared
// counter until none is left: a thread that got cheap rows simply takes
// more, so uneven rows (a flat sky above a detailed scene) do not leave
// threads idle. The caller always works too, and a pool of one is the
// caller alone: no thread is started until a count above one is set.
//
// Nothing is allocated per job. Between jobs a thread first keeps watching
// for the next one for a moment (kSpinMicros), so that the jobs of a stream
// of frames, which follow each other by microseconds, find it awake; only
// then does it wait on a condition variable, and a job wakes no more of the
// waiting threads than it has chunks to share: a job of one chunk runs on
// its caller alone, and a caller makes its chunks worth a wake.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace lv {

class RowWorkers {
 public:
  static constexpr int kMaxWorkers = 16;
  // How long a thread watches for the next job, and a caller for the end of
  // its job, before it sleeps.
  static constexpr int kSpinMicros = 100;

  RowWorkers() = default;
  ~RowWorkers();
  RowWorkers(const RowWorkers&) = delete;
  RowWorkers& operator=(const RowWorkers&) = delete;

  // How many take part in a job, the caller included. 1 stops every thread;
  // n > 1 keeps n - 1 threads named `name` (cut to 15 characters) waiting.
  // Waits for a running job to end. False, with the count unchanged, for a
  // count outside 1..kMaxWorkers; false and a count of 1 when a thread
  // cannot be started.
  bool SetCount(int count, const char* name = "lv-rows");
  int Count() const { return count_.load(std::memory_order_relaxed); }

  // Calls job(worker, begin, end) once for each chunk [begin, end) of
  // `chunk` rows (the last one may be shorter) that together cover
  // [0, rows), and returns when every call has returned. `worker` lies in
  // [0, Count()) and no two calls with the same worker run at once, so a
  // job may keep one partial result per worker. A job handed over while
  // another is running (from another thread) runs on its caller alone.
  template <typename Job>
  void Run(int rows, int chunk, Job& job) {
    RunErased(rows, chunk, &Call<Job>, &job);
  }

 private:
  using Trampoline = void (*)(void* job, int worker, int begin, int end);
  template <typename Job>
  static void Call(void* job, int worker, int begin, int end) {
    (*static_cast<Job*>(job))(worker, begin, end);
  }

  struct Task {
    Trampoline call = nullptr;
    void* job = nullptr;
    int rows = 0;
    int chunk = 1;
    int chunks = 0;
  };

  void RunErased(int rows, int chunk, Trampoline call, void* job);
  void StopThreads();
  // Watches for a job newer than `seen` (or the end) for kSpinMicros.
  void Watch(uint32_t seen) const;
  // `seen`: the generation of the last job before the thread was started.
  void ThreadMain(int worker, uint32_t seen);
  // Claims and runs chunks of the task of generation `generation` until
  // none is left or a newer task has begun.
  void Work(const Task& task, uint32_t generation, int worker);

  std::atomic<int> count_{1};
  std::mutex runMutex_;  // one job at a time; SetCount waits for it

  std::mutex mutex_;  // guards task_, generation_, stop_, sleeping_
  std::condition_variable wake_;
  std::condition_variable done_;
  Task task_;
  uint32_t generation_ = 0;
  bool stop_ = false;
  int sleeping_ = 0;  // threads waiting on wake_
  // generation_ and stop_ as the watching threads read them, without the
  // mutex.
  std::atomic<uint32_t> published_{0};
  std::atomic<bool> stopping_{false};
  // The current generation in the high half, the next unclaimed chunk in
  // the low half: a thread that wakes late cannot claim a chunk of a job
  // that has already ended.
  std::atomic<uint64_t> next_{0};
  std::atomic<int> finished_{0};
  std::vector<std::thread> threads_;
};

}  // namespace lv
