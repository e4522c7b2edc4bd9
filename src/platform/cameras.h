// The cameras of this model attached to the machine, as the platform
// lists them, and the application's choice among them. The choice takes
// effect at a device search of the registry's initialisation: from then
// on the system's device listings show the chosen camera alone among the
// cameras, so that the capture graph, the control channel and the
// cross-process lock all reach the same one.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lv::platform {

struct CameraListing {
  std::string videoNode;    // the capture node ("/dev/video0"; the simulated camera's path)
  std::string controlNode;  // the control channel's node ("/dev/hidraw0"), or empty
  std::string usbPath;      // its place on the bus ("1-1.4"), or empty
  std::string serial;       // the device's serial number, or empty
  std::string displayName;  // its video input device's display name
};

// Whether `choice` names the camera: exactly its capture node, its control
// node, its USB path or its serial number. An empty text names none.
bool NamesCamera(const CameraListing& camera, std::string_view choice);
// The position of the first camera `choice` names; an empty choice picks
// the first camera. -1 when there is none.
int ChosenCamera(const std::vector<CameraListing>& cameras, std::string_view choice);

// The choice among cameras, process-wide.
class DeviceChoice {
 public:
  static DeviceChoice& Instance();

  // What the application asked for (LvSelectDevice, at first the
  // LUMENVISTA_DEVICE environment variable; empty: no choice).
  std::string Requested() const;
  void Request(std::string choice);

  // Puts the request in force for the device search that follows. Without
  // a request, and with more than one camera attached, the first of them
  // is put in force, so that every part of the library reaches the camera
  // the registry files. True when what is in force changed.
  bool Commit(const std::vector<CameraListing>& cameras);
  // The choice in force; empty when the listings show every camera.
  std::string InForce() const;

  // Back to the state of a new process (tests).
  void Reset();

 private:
  DeviceChoice();
  mutable std::mutex mutex_;
  std::string requested_;
  std::string inForce_;
};

// What the choice in force does to a listing.
struct ChoiceInForce {
  bool active = false;   // a choice is in force
  bool found = false;    // it names one of the cameras attached
  CameraListing camera;  // that camera
};
ChoiceInForce CurrentChoice(const std::vector<CameraListing>& cameras);
// The display names of the video input devices the choice in force keeps
// off the listings: every camera of `cameras` but the chosen one.
std::vector<std::string> CamerasHiddenByChoice(const std::vector<CameraListing>& cameras);

}  // namespace lv::platform
