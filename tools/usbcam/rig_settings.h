// The USB camera's settings, from the same LUMENVISTA_SIM text the
// simulated camera reads ("key=value,key=value"). Keys of the simulated
// camera that a USB device has too mean the same here: format (yuy2 |
// mjpg: the default format), subsampling, quality, restart, dht (MJPG),
// fps (the one frame interval offered), corrupt (every Nth MJPG frame
// damaged). The others are the rig's own:
//   channel=both|xu|hid|none   which control interfaces the device has:
//                              the extension unit, the HID interface
//                              (default both; ks and receiver have no USB
//                              form)
//   short=N                    every Nth frame ends after half its bytes
//   unplug=N                   the device unplugs itself after N frames
//   payload=N                  dwMaxPayloadTransferSize, 64..1048576
//                              (default 32768)
//   serial=TEXT                the device's serial number string (none
//                              by default), up to 32 letters, digits, '-'
//                              or '_'
//   tint=N                     films the scene as the simulated camera N
//                              does (0..7, default 0: untinted), so that
//                              two rigs' pictures tell which is which
//   fault=NAME[:COUNT[:SKIP]]  arms a fault by name, as tests of the
//                              simulated camera do (xu.set, hid.get,
//                              i2c.nack, bridge.read 05, ..., and the
//                              rig's usb.control and uvc.probe); COUNT -1
//                              (the default) fails every time
// Keys of the simulated camera with no meaning for one USB device
// (devices, replay) and unknown keys are errors, so a rig never runs with
// settings it silently ignored.
#pragma once

#include <string>
#include <vector>

#include "sim/devices/config.h"
#include "uvc_streaming.h"

namespace lv::usbcam {

struct RigFault {
  std::string name;
  int count = -1;
  int skip = 0;
};

struct RigSettings {
  sim::SimConfig camera;
  StreamFormat defaultFormat = StreamFormat::kYuy2;
  bool extensionUnit = true;
  bool hid = true;
  int shortEvery = 0;
  int unplugAfter = 0;
  uint32_t payloadSize = 32768;
  std::string serial;
  int tint = 0;
  std::vector<RigFault> faults;
};

// False, with one line per problem, when the text has a problem.
bool ParseRigSettings(const std::string& text, RigSettings* settings,
                      std::vector<std::string>* problems);

}  // namespace lv::usbcam
