// The application's frame callback and the thread of the library's own
// that calls it, beside the newest-frame record it takes the frames from.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/newest_frame.h"

namespace lv::capture {

// What is called with each frame: `call` with the target itself, the
// frame's bytes as the device delivered them, their format and facts.
// `function` and `user` are the application's, carried for `call`.
struct CallbackTarget {
  void (*call)(const CallbackTarget& target, const uint8_t* bytes, size_t length,
               const FrameFormat& format, const FrameFacts& facts) = nullptr;
  void (*function)() = nullptr;
  void* user = nullptr;
};

// One callback for the record, called on a thread of its own, never on the
// streaming thread: the thread takes the frames from the record in order,
// so a slow callback makes frames wait in the queue, and once it is full
// they are dropped and counted; the stream never waits. The thread sleeps
// while no frame comes (suspended, unplugged, between streams) and ends
// when the callback is removed.
class FrameCallback {
  struct Shared;

 public:
  explicit FrameCallback(NewestFrame& record);
  // Ends the thread. A thread inside a call of the application (which may
  // be waiting for the very change that destroys this) is not waited for:
  // it touches nothing of the record once the call returns.
  ~FrameCallback();
  FrameCallback(const FrameCallback&) = delete;
  FrameCallback& operator=(const FrameCallback&) = delete;

  // Installs the target in place of any other, starting the thread when
  // none runs. False when the thread cannot be started (nothing is
  // installed then).
  bool Set(const CallbackTarget& target);

  // What a removal waits on; it outlives the callback and the record.
  class Removal {
   public:
    // Until the removed target's call under way has returned; at once on
    // the callback's own thread, or with a target installed again.
    void Wait() const;

   private:
    friend class FrameCallback;
    std::shared_ptr<Shared> shared_;
  };
  // Removes the target: no call begins after this. A call under way
  // finishes; nothing here waits for it, so that it may be called from the
  // callback, and from a change of cameras that a callback calling the
  // library would wait for. The result waits for it, outside the library.
  Removal Clear();

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
    CallbackTarget target;
    // Raised to end the thread's sleep for frames; written under `mutex`
    // and the record's lock, so either lock reads it.
    bool stop = false;
    bool running = false;
    bool inCall = false;
    bool orphaned = false;  // the record is gone: the thread ends after its call
    std::thread::id threadId;
    std::vector<uint8_t> bytes;  // the thread's; traded with the record's buffers
  };
  static void Run(const std::shared_ptr<Shared>& shared, NewestFrame* record);

  NewestFrame& record_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace lv::capture
