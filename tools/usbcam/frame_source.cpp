/*
 * Hands one frame at a time between the caller and a worker thread. Request sets working_, the
 * worker renders into made_ and clears it, and Take or Drop waits for that before touching the
 * result. One condition variable serves both directions, hence notify_all throughout.
 */
#include "frame_source.h"

#include <exception>
#include <utility>

namespace lv::usbcam {

// The thread starts here, so worker_ must stay the last member: the mutex and flags it uses have
// to exist first.
FrameSource::FrameSource(CameraModel* camera) : camera_(camera), worker_([this] { Work(); }) {}

FrameSource::~FrameSource() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void FrameSource::Request(StreamFormat format, int width, int height) {
  // Number and sensor come from here: the chip belongs to this thread.
  const uint32_t number = camera_->NextFrameNumber();
  const sim::SensorState sensor = camera_->SensorNow();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !working_; });
  number_ = number;
  sensor_ = sensor;
  format_ = format;
  width_ = width;
  height_ = height;
  asked_ = true;
  working_ = true;
  lock.unlock();
  changed_.notify_all();
}

bool FrameSource::Take(CameraFrame* frame) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !working_; });
  if (!asked_) return false;
  asked_ = false;
  // The caller's old buffer becomes the next made_, so its storage is reused.
  std::swap(*frame, made_);
  return true;
}

void FrameSource::Drop() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !working_; });
  asked_ = false;
}

void FrameSource::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return working_ || stopping_; });
    // Checked before the job, so a request not yet started is abandoned on shutdown.
    if (stopping_) return;
    const uint32_t number = number_;
    const sim::SensorState sensor = sensor_;
    const StreamFormat format = format_;
    const int width = width_;
    const int height = height_;
    // Rendering runs unlocked; working_ keeps the other thread off made_ meanwhile.
    lock.unlock();
    try {
      camera_->Render(number, sensor, format, width, height, &made_);
    } catch (const std::exception&) {
      // Out of memory: the frame goes out empty, as a camera drops one.
      made_.number = number;
      made_.bytes.clear();
    }
    lock.lock();
    working_ = false;
    changed_.notify_all();
  }
}

}  // namespace lv::usbcam
