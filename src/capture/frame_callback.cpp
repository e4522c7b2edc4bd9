#include "capture/frame_callback.h"

#include <new>
#include <system_error>
#include <utility>

namespace lv::capture {

FrameCallback::FrameCallback(NewestFrame& record)
    : record_(record), shared_(std::make_shared<Shared>()) {}

FrameCallback::~FrameCallback() {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  s.target = CallbackTarget{};
  if (!s.running) return;
  if (s.inCall) {
    // It may be waiting for whoever destroys this (or be that caller):
    // let it go.
    s.orphaned = true;
    return;
  }
  record_.WakeFrameWaiters([&s] { s.stop = true; });
  // It leaves the record alone from the moment it clears `running`.
  s.ended.wait(lock, [&s] { return !s.running; });
}

bool FrameCallback::Set(const CallbackTarget& target) {
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  if (!s.running) {
    // A thread of an earlier target has cleared `running` as its last
    // step with the record; the new one is on its own.
    try {
      std::thread thread(&FrameCallback::Run, shared_, &record_);
      s.threadId = thread.get_id();
      thread.detach();
    } catch (const std::system_error&) {
      return false;
    }
    s.running = true;
  }
  s.target = target;
  record_.WakeFrameWaiters([&s] { s.stop = false; });
  return true;
}

FrameCallback::Removal FrameCallback::Clear() {
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.mutex);
    s.target = CallbackTarget{};
    if (s.running) record_.WakeFrameWaiters([&s] { s.stop = true; });
  }
  Removal removal;
  removal.shared_ = shared_;
  return removal;
}

void FrameCallback::Removal::Wait() const {
  if (!shared_) return;
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  if (std::this_thread::get_id() == s.threadId) return;
  s.ended.wait(lock, [&s] { return !s.running || !s.stop || s.orphaned; });
}

void FrameCallback::Run(const std::shared_ptr<Shared>& shared, NewestFrame* record) {
  Shared& s = *shared;
  // Room for the stream's frames before the first one comes. The buffer
  // is this thread's alone; it trades places with the record's.
  try {
    const size_t room = record->FrameCapacity();
    if (s.bytes.size() < room) s.bytes.resize(room);
  } catch (const std::bad_alloc&) {
    // The record's buffers are traded in as the frames come.
  }
  for (;;) {
    size_t length = 0;
    FrameFormat format;
    FrameFacts facts;
    const bool taken = record->WaitAndTakeRaw(s.stop, &s.bytes, &length, &format, &facts);
    CallbackTarget target;
    {
      std::lock_guard lock(s.mutex);
      if (s.stop) {
        // A frame taken as the target went is nobody's: the next frame
        // taken counts it.
        if (taken) record->NoteLost(facts);
        s.running = false;
        s.ended.notify_all();
        return;
      }
      target = s.target;
      s.inCall = true;
    }
    if (taken && target.call != nullptr) target.call(target, s.bytes.data(), length, format, facts);
    std::lock_guard lock(s.mutex);
    s.inCall = false;
    if (s.orphaned) {
      s.running = false;
      s.ended.notify_all();
      return;
    }
  }
}

}  // namespace lv::capture
