// Library: the one root object behind the exported functions. It holds the
// platform it was made on and everything the functions share: the image
// writers, bridge control, the capture service (the one capture object,
// the newest-frame record and the grabber's callback) and the device
// registry, whose cameras are handed the rest at construction.
//
// The registry's gate (RegistryAccess) makes the library object on first
// use and destroys it at HdExitDevice, and at the end of the process when
// no call is inside it then. Members are destroyed in the reverse order of
// their declaration: the cameras first, then the stream (its thread still
// delivers into the record), bridge control, the writers, and last the
// platform all of them used.
#pragma once

#include <memory>

#include "api/registry.h"
#include "bridge/bridge_control.h"
#include "camera/camera_services.h"
#include "capture/capture.h"
#include "ezimage/writer_list.h"
#include "platform/platform.h"

namespace lv {

class Library {
 public:
  // On the build's default platform, with each part that `overrides` sets
  // in place of the platform's own.
  explicit Library(const platform::Platform& overrides = {});
  Library(std::unique_ptr<platform::PlatformObject> platform, const platform::Platform& overrides);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const platform::Platform& Platform() const { return platform_; }
  ImageWriters& Writers() { return writers_; }
  bridge::BridgeControl& Bridge() { return bridge_; }
  capture::CaptureService& Capture() { return capture_; }
  HdCameraRegistry& Registry() { return registry_; }
  // What a camera of this library is made with.
  CameraServices Services() { return CameraServices{platform_, bridge_, capture_, writers_}; }

  // The gate's library object, made on first use; null only when it
  // cannot be made. Bypasses RegistryAccess: only for callers that know no
  // other thread is inside the library (tests, benchmarks).
  static Library* Instance();
  // Replaces the gate's library object (entered as a change, like
  // HdExitDevice) with a fresh one on the default platform, with the parts
  // `overrides` sets in place of its own: for tests, benchmarks and
  // programs that bring parts of their own. It lives until the next
  // HdExitDevice. False when it could not be made.
  static bool Start(const platform::Platform& overrides);

 private:
  const std::unique_ptr<platform::PlatformObject> owner_;
  const platform::Platform platform_;
  ImageWriters writers_;
  bridge::BridgeControl bridge_;
  capture::CaptureService capture_;
  HdCameraRegistry registry_;
};

}  // namespace lv
