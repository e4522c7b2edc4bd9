// Threads for the peers that have none of their own (plain loops,
// TurboJPEG per restart segment), so that a line with the library's
// workers has a peer with as many threads. Persistent, as a pool an
// application would keep: the threads spin briefly for the next job, then
// sleep until one comes. Not the library's pool, so the peer does not
// share its costs or its faults.
#pragma once

#include <immintrin.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lv::bench {

class PeerThreads {
 public:
  // `count` takes part in a job, the caller included.
  explicit PeerThreads(int count) : count_(count < 1 ? 1 : count) {
    for (int i = 1; i < count_; ++i) threads_.emplace_back([this, i] { Serve(i); });
  }
  ~PeerThreads() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  PeerThreads(const PeerThreads&) = delete;
  PeerThreads& operator=(const PeerThreads&) = delete;

  int Count() const { return count_; }

  // Calls part(i) for every i in [0, Count()), 0 on the calling thread,
  // and returns when all have returned.
  void Run(const std::function<void(int)>& part) {
    if (count_ == 1) {
      part(0);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      part_ = &part;
      pending_.store(count_ - 1, std::memory_order_relaxed);
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    part(0);
    while (pending_.load(std::memory_order_acquire) != 0) _mm_pause();
  }

 private:
  void Serve(int index) {
    uint64_t seen = 0;
    for (;;) {
      // About 50 microseconds of spinning catches the next frame's job
      // without a wake-up; longer gaps sleep.
      for (int spin = 0; spin < 20000 && generation_.load(std::memory_order_acquire) == seen;
           ++spin) {
        _mm_pause();
      }
      const std::function<void(int)>* part = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return generation_.load(std::memory_order_relaxed) != seen; });
        seen = generation_.load(std::memory_order_relaxed);
        if (stop_) return;
        part = part_;
      }
      (*part)(index);
      pending_.fetch_sub(1, std::memory_order_acq_rel);
    }
  }

  const int count_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> pending_{0};
  const std::function<void(int)>* part_ = nullptr;
  bool stop_ = false;
};

}  // namespace lv::bench
