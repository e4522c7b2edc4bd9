// What a camera uses of the library: its platform (configuration files,
// sleeps), bridge control (sensor transfers), the capture service (the
// stream and its frames) and the image writers. The library object owns
// them all and hands them to every camera it makes; they outlive it.
#pragma once

namespace lv {

class ImageWriters;

namespace bridge {
class BridgeControl;
}
namespace capture {
class CaptureService;
}
namespace platform {
struct Platform;
}

struct CameraServices {
  const platform::Platform& platform;
  bridge::BridgeControl& bridge;
  capture::CaptureService& capture;
  ImageWriters& writers;
};

}  // namespace lv
