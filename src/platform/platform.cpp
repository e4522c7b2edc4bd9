#include "platform/platform.h"

#include <mutex>

namespace lv::platform {
namespace {

Platform& Slot() {
  static Platform platform;
  return platform;
}

void FillFromDefault(Platform& p) {
  static std::once_flag once;
  std::call_once(once, [&p] {
    const Platform d = DefaultPlatform();
    if (p.clock == nullptr) p.clock = d.clock;
    if (p.messageBox == nullptr) p.messageBox = d.messageBox;
    if (p.debug == nullptr) p.debug = d.debug;
    if (p.mutexes == nullptr) p.mutexes = d.mutexes;
    if (p.system == nullptr) p.system = d.system;
    if (p.com == nullptr) p.com = d.com;
    if (p.hid == nullptr) p.hid = d.hid;
    if (p.files == nullptr) p.files = d.files;
    if (p.info == nullptr) p.info = d.info;
  });
}

}  // namespace

Platform& Current() {
  Platform& p = Slot();
  FillFromDefault(p);
  return p;
}

void Install(const Platform& platform) {
  Platform& p = Current();
  if (platform.clock != nullptr) p.clock = platform.clock;
  if (platform.messageBox != nullptr) p.messageBox = platform.messageBox;
  if (platform.debug != nullptr) p.debug = platform.debug;
  if (platform.mutexes != nullptr) p.mutexes = platform.mutexes;
  if (platform.system != nullptr) p.system = platform.system;
  if (platform.com != nullptr) p.com = platform.com;
  if (platform.hid != nullptr) p.hid = platform.hid;
  if (platform.files != nullptr) p.files = platform.files;
  if (platform.info != nullptr) p.info = platform.info;
}

std::vector<std::string> CamerasHiddenByChoice() {
  if (DeviceChoice::Instance().InForce().empty()) return {};
  const std::vector<CameraListing> cameras = ListCameras();
  const ChoiceInForce choice = CurrentChoice(cameras);
  std::vector<std::string> hidden;
  for (const CameraListing& camera : cameras) {
    if (!choice.found || camera.displayName != choice.camera.displayName) {
      hidden.push_back(camera.displayName);
    }
  }
  return hidden;
}

}  // namespace lv::platform
