#include "capture/frame_callback.h"

#include <new>
#include <system_error>
#include <utility>

namespace lv::capture {

FrameCallback& FrameCallback::Instance() {
  static FrameCallback callback;
  return callback;
}

FrameCallback::FrameCallback() {
  // The record is made first, so that it outlives this at exit.
  (void)NewestFrame::Instance();
}

FrameCallback::~FrameCallback() {
  Clear();
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    thread = std::move(thread_);
  }
  if (!thread.joinable()) return;
  // A process that ends from inside the callback cannot wait for it.
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

bool FrameCallback::Set(const CallbackTarget& target) {
  std::thread finished;
  {
    std::lock_guard lock(mutex_);
    if (!running_) {
      // The thread of an earlier target has ended or is about to: it
      // cleared running_ as its last step.
      finished = std::move(thread_);
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        thread_ = std::move(finished);
        return false;
      }
      threadId_ = thread_.get_id();
      running_ = true;
    }
    target_ = target;
    NewestFrame::Instance().WakeFrameWaiters([this] { stop_ = false; });
  }
  if (finished.joinable()) finished.join();
  return true;
}

void FrameCallback::Clear() {
  std::lock_guard lock(mutex_);
  target_ = CallbackTarget{};
  NewestFrame::Instance().WakeFrameWaiters([this] { stop_ = true; });
}

void FrameCallback::WaitStopped() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    if (!stop_ || std::this_thread::get_id() == threadId_) return;
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
}

bool FrameCallback::OnCallbackThread() const {
  std::lock_guard lock(mutex_);
  return running_ && std::this_thread::get_id() == threadId_;
}

bool FrameCallback::Installed() const {
  std::lock_guard lock(mutex_);
  return target_.call != nullptr;
}

void FrameCallback::Run() {
  NewestFrame& record = NewestFrame::Instance();
  // Room for the stream's frames before the first one comes. The buffer
  // is this thread's alone; it trades places with the record's.
  const size_t room = record.FrameCapacity();
  try {
    if (bytes_.size() < room) bytes_.resize(room);
  } catch (const std::bad_alloc&) {
    // The record's buffers are traded in as the frames come.
  }
  for (;;) {
    size_t length = 0;
    FrameFormat format;
    FrameFacts facts;
    const bool taken = record.WaitAndTakeRaw(stop_, &bytes_, &length, &format, &facts);
    CallbackTarget target;
    {
      std::lock_guard lock(mutex_);
      if (stop_) {
        // A frame taken as the target went is nobody's: the next frame
        // taken counts it.
        if (taken) record.NoteLost(facts);
        running_ = false;
        return;
      }
      target = target_;
    }
    if (taken && target.call != nullptr) target.call(target, bytes_.data(), length, format, facts);
  }
}

}  // namespace lv::capture
