/*
 * Turns a frame number, a sensor reading and a stream mode into the bytes of one frame. SensorNow
 * reads the chip and its result is handed to Render, which therefore never touches the chip
 * itself. The MJPG settings are copied once, at construction, and hold for the camera's life.
 */
#include "camera_model.h"

#include "sim/devices/event_log.h"
#include "sim/devices/virtual_time.h"

namespace lv::usbcam {

CameraModel::CameraModel(const RigSettings& settings)
    : corruptEvery_(settings.camera.corrupt),
      shortEvery_(settings.shortEvery),
      tint_(settings.tint) {
  mjpg_.quality = settings.camera.quality;
  mjpg_.subsampling = settings.camera.subsampling;
  mjpg_.restart = settings.camera.restart;
  mjpg_.huffmanTables = settings.camera.dht;
  // The clock must be chosen before this, since SensorNow later reads the same one.
  chip_.PowerOn(sim::NowMs());
}

sim::SensorState CameraModel::SensorNow() {
  return chip_.Sensor().State(sim::NowMs());
}

void CameraModel::Render(uint32_t number, const sim::SensorState& sensor, StreamFormat format,
                         int width, int height, CameraFrame* frame) {
  frame->number = number;
  frame->damage.clear();
  scene_.Prepare(number, width, height, sensor, tint_);
  if (format == StreamFormat::kYuy2) {
    frame->bytes.resize(static_cast<size_t>(width) * height * 2);
    sim::WriteYuv422(scene_, false, &row_, frame->bytes.data());
  } else {
    // The encoder fails only when memory runs out; the frame then goes
    // out empty, as a camera whose encoder choked.
    if (!encoder_.Encode(scene_, mjpg_, &frame->bytes)) frame->bytes.clear();
    frame->damage = sim::DamageEveryNth(frame->number, corruptEvery_, &frame->bytes);
  }
  // Zero means off and is tested first, or the modulo would divide by zero. With 3, frames 3, 6
  // and 9 are halved, a 640x480 YUY2 frame from 614400 bytes to 307200, and "short" replaces any
  // damage noted above.
  if (shortEvery_ > 0 && frame->number % static_cast<uint32_t>(shortEvery_) == 0) {
    frame->bytes.resize(frame->bytes.size() / 2);
    frame->damage = "short";
  }
  sim::Record("video.frame " + std::to_string(frame->number) + " " +
              (format == StreamFormat::kYuy2 ? "YUY2" : "MJPG") + " " + std::to_string(width) +
              "x" + std::to_string(height) + " " + std::to_string(frame->bytes.size()) +
              (frame->damage.empty() ? "" : " " + frame->damage));
}

}  // namespace lv::usbcam
