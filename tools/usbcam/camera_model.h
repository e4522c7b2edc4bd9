// The simulated camera behind the USB wire: the bridge chip with its
// sensor controller, the bridge's extension-unit and HID command decoders,
// the scene and the MJPG encoder, with the frame damage the settings ask
// for. The same code the simulated camera runs; only the carrier differs.
//
// Event lines written here (besides those of the bridge, the sensor and
// the decoders):
//   video.frame <number> <YUY2|MJPG> <w>x<h> <bytes>[ cut|bits|short]
//                                       a frame made, as the simulated camera writes it
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rig_settings.h"
#include "sim/devices/bridge_chip.h"
#include "sim/devices/hid_commands.h"
#include "sim/devices/mjpg_encoder.h"
#include "sim/devices/video_scene.h"
#include "sim/devices/xu_commands.h"
#include "uvc_streaming.h"

namespace lv::usbcam {

struct CameraFrame {
  uint32_t number = 0;  // from 1; the scene's signature is its low 16 bits
  std::vector<uint8_t> bytes;
  std::string damage;  // "", "cut", "bits" or "short"
};

class CameraModel {
 public:
  explicit CameraModel(const RigSettings& settings);
  CameraModel(const CameraModel&) = delete;
  CameraModel& operator=(const CameraModel&) = delete;

  sim::XuCommands& Xu() { return xu_; }
  sim::HidCommands& Hid() { return hid_; }
  sim::BridgeChip& Chip() { return chip_; }

  // The next frame's number and the sensor as it is now: what a frame is
  // filmed with. Takes the chip, so it runs where the commands run.
  uint32_t NextFrameNumber() { return ++frames_; }
  sim::SensorState SensorNow();
  // Films frame `number` into `frame`, whose storage is reused. Touches
  // only the scene and the encoder, so it may run on a thread of its own
  // (one at a time).
  void Render(uint32_t number, const sim::SensorState& sensor, StreamFormat format, int width,
              int height, CameraFrame* frame);

 private:
  sim::BridgeChip chip_;
  sim::XuCommands xu_{&chip_};
  sim::HidCommands hid_{&chip_};
  sim::Scene scene_;
  sim::MjpgEncoder encoder_;
  sim::MjpgSettings mjpg_;
  std::vector<uint8_t> row_;
  int corruptEvery_ = 0;
  int shortEvery_ = 0;
  int tint_ = 0;  // the simulated camera whose scene it films
  uint32_t frames_ = 0;
};

}  // namespace lv::usbcam
