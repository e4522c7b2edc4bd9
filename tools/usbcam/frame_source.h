// Frames filmed one ahead: while one frame goes out over the wire, the
// next is made on a thread of its own, so a stream is as fast as the
// slower of the two and not their sum. The next frame takes the sensor as
// it is when the previous one starts going out, as a camera exposes the
// next frame while it sends the last.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "camera_model.h"

namespace lv::usbcam {

class FrameSource {
 public:
  explicit FrameSource(CameraModel* camera);
  ~FrameSource();
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  // Starts filming the next frame in this mode (after a frame still being
  // made, which is dropped).
  void Request(StreamFormat format, int width, int height);
  // Waits for the frame asked for last and swaps it into `frame`. False
  // when none was asked for.
  bool Take(CameraFrame* frame);
  // Drops the frame asked for, if any.
  void Drop();

 private:
  void Work();

  CameraModel* camera_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;    // a frame was asked for and not yet taken
  bool working_ = false;  // the worker has a job
  bool stopping_ = false;
  uint32_t number_ = 0;
  sim::SensorState sensor_;
  StreamFormat format_ = StreamFormat::kYuy2;
  int width_ = 0;
  int height_ = 0;
  CameraFrame made_;
  std::thread worker_;
};

}  // namespace lv::usbcam
