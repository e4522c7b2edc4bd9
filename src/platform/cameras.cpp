/*
 * Matches a text against camera listings and keeps the process-wide choice in two stages. Request
 * only stores a wish; Commit turns it into the choice in force, which CurrentChoice resolves to a
 * listing and CamerasHiddenByChoice turns into names to hide. One mutex guards both texts, and
 * readers get copies.
 */
#include "platform/cameras.h"

#include <cstdlib>

namespace lv::platform {

bool NamesCamera(const CameraListing& camera, std::string_view choice) {
  // Absent fields of a listing are empty strings, so an empty choice would otherwise match a
  // camera lacking a serial number.
  if (choice.empty()) return false;
  return choice == camera.videoNode || choice == camera.controlNode || choice == camera.usbPath ||
         choice == camera.serial;
}

int ChosenCamera(const std::vector<CameraListing>& cameras, std::string_view choice) {
  if (choice.empty()) return cameras.empty() ? -1 : 0;
  for (size_t i = 0; i < cameras.size(); ++i) {
    if (NamesCamera(cameras[i], choice)) return static_cast<int>(i);
  }
  return -1;
}

DeviceChoice& DeviceChoice::Instance() {
  static DeviceChoice choice;
  return choice;
}

DeviceChoice::DeviceChoice() {
  Reset();
}

std::string DeviceChoice::Requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void DeviceChoice::Request(std::string choice) {
  std::lock_guard lock(mutex_);
  requested_ = std::move(choice);
}

bool DeviceChoice::Commit(const std::vector<CameraListing>& cameras) {
  std::lock_guard lock(mutex_);
  std::string next = requested_;
  // requested_ stays empty, so the next Commit picks afresh; a lone camera needs no choice and
  // leaves the listings unfiltered.
  if (next.empty() && cameras.size() > 1) next = cameras.front().videoNode;
  const bool changed = next != inForce_;
  inForce_ = std::move(next);
  return changed;
}

std::string DeviceChoice::InForce() const {
  std::lock_guard lock(mutex_);
  return inForce_;
}

void DeviceChoice::Reset() {
  const char* text = std::getenv("LUMENVISTA_DEVICE");
  std::lock_guard lock(mutex_);
  requested_ = text != nullptr ? text : "";
  inForce_.clear();
}

ChoiceInForce CurrentChoice(const std::vector<CameraListing>& cameras) {
  ChoiceInForce c;
  const std::string choice = DeviceChoice::Instance().InForce();
  if (choice.empty()) return c;
  c.active = true;
  // The choice is not empty here, so ChosenCamera cannot fall back to the first camera.
  const int at = ChosenCamera(cameras, choice);
  if (at >= 0) {
    c.found = true;
    c.camera = cameras[static_cast<size_t>(at)];
  }
  return c;
}

std::vector<std::string> CamerasHiddenByChoice(const std::vector<CameraListing>& cameras) {
  const ChoiceInForce choice = CurrentChoice(cameras);
  std::vector<std::string> hidden;
  if (!choice.active) return hidden;
  for (const CameraListing& camera : cameras) {
    // A choice that matches no attached camera hides them all.
    if (!choice.found || camera.displayName != choice.camera.displayName) {
      hidden.push_back(camera.displayName);
    }
  }
  return hidden;
}

}  // namespace lv::platform
