// The application's frame callback and the thread of the library's own
// that calls it, beside the newest-frame record it takes the frames from.
#pragma once

#include <cstddef>
#include <cstdint>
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

// One callback for the process, called on a thread of its own, never on
// the streaming thread: the thread takes the frames from the record in
// order, so a slow callback makes frames wait in the queue, and once it
// is full they are dropped and counted; the stream never waits. The
// thread sleeps while no frame comes (suspended, unplugged, between
// streams) and ends when the callback is removed.
class FrameCallback {
 public:
  static FrameCallback& Instance();
  ~FrameCallback();
  FrameCallback(const FrameCallback&) = delete;
  FrameCallback& operator=(const FrameCallback&) = delete;

  // Installs the target in place of any other, starting the thread when
  // none runs. False when the thread cannot be started (nothing is
  // installed then).
  bool Set(const CallbackTarget& target);
  // Removes the target: no call begins after this. A call under way
  // finishes; nothing here waits for it, so that it may be called from the
  // callback, and from a change of cameras that a callback calling the
  // library would wait for.
  void Clear();
  // Waits until a removed target's thread has finished its call and
  // ended; returns at once on that thread itself, or with a target
  // installed again.
  void WaitStopped();
  bool OnCallbackThread() const;
  bool Installed() const;

 private:
  FrameCallback();
  void Run();

  mutable std::mutex mutex_;
  CallbackTarget target_;
  // Raised to end the thread's sleep for frames; written under mutex_ and
  // the record's lock, so either lock reads it.
  bool stop_ = false;
  bool running_ = false;
  std::thread thread_;
  std::thread::id threadId_;
  std::vector<uint8_t> bytes_;  // the thread's; traded with the record's buffers
};

}  // namespace lv::capture
