// HdCameraRegistry: the device registry of the library object, behind the
// exported functions. It owns the camera objects, files them under their
// names, creates them from the device paths the system reports (handing
// each the library's services), and holds the library's version texts, the
// configuration path and the device-interface identifier.
#pragma once

#include <lumenvista/hdcam.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera_services.h"
#include "camera/hd_camera.h"

namespace lv {

class Library;

// Byte-by-byte order on unsigned characters, shorter key first on a common
// prefix.
struct UnsignedKeyLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class HdCameraRegistry {
 public:
  // The library object's registry (see Library::Instance); null only when
  // the library cannot be made. Bypasses RegistryAccess: only for callers
  // that know no other thread is inside the library.
  static HdCameraRegistry* Instance();

  // Cameras it makes work through `services`, which outlive the registry.
  explicit HdCameraRegistry(const CameraServices& services);
  ~HdCameraRegistry();
  HdCameraRegistry(const HdCameraRegistry&) = delete;
  HdCameraRegistry& operator=(const HdCameraRegistry&) = delete;

  const char* DeviceChange(const std::string& devicePath, bool arrived);
  int32_t InitDevice(const std::string& configPath);
  void ExitDevice();
  const char* VersionInfo(int32_t selector) const;
  int32_t DeviceCount() const;
  const char* DeviceName(int32_t index) const;
  const HdGuid& DeviceGuid() const;
  int32_t ResumeDevice(const std::string& name);
  int32_t SuspendDevice(const std::string& name);
  int32_t SetDefaultConfiguration(const std::string& name);
  int32_t GetCurrentConfiguration(const std::string& name);
  int32_t SaveConfiguration(int32_t set, const std::string& name);
  int32_t LoadConfiguration(int32_t set, const std::string& name);

  // The camera registered under exactly this name, or null.
  HdCamera* Find(const std::string& name) const;

  // Files a camera under its model name and loads its current
  // configuration set; a camera already filed under that name first saves
  // its settings where they came from, stops and is destroyed. Returns the
  // name, owned by the registry and valid while the name is registered.
  const char* Register(std::unique_ptr<HdCamera> camera);

  const std::string& ConfigPath() const { return configPath_; }

  // Whether the camera of that name saves its settings when it goes (at
  // exit, removal or replacement); on unless switched off. -1 when no such
  // camera is registered.
  int32_t SetSaveWhenGone(const std::string& name, bool on);
  int32_t SaveWhenGone(const std::string& name) const;

 private:
  // A registered camera and the configuration path its settings came from,
  // where they are saved again when it goes.
  struct Entry {
    std::unique_ptr<HdCamera> camera;
    std::string configPath;
    bool saveWhenGone = true;
  };

  const char* DeviceArrival(const std::string& devicePath);
  const char* DeviceRemoval(const std::string& devicePath);
  Entry* FindEntry(const std::string& name);
  // A camera whose device has gone leaves the map, saving its settings as
  // at a removal, and is stopped and destroyed.
  void LetGo(std::map<std::string, Entry, UnsignedKeyLess>::iterator it);
  // A stream that ended by itself (the device went away) still holds the
  // capture object with the device's nodes and the bridge connection made
  // with it: the cameras are stopped and the object goes.
  void LetGoOfEndedStream();
  static void SaveSettings(const Entry& entry);

  const CameraServices services_;
  std::string version_;
  std::string date_;
  std::string tag_;
  std::string configPath_;
  std::map<std::string, Entry, UnsignedKeyLess> cameras_;
  // The name of the camera most recently removed: what the removal notice
  // returned, valid until the next removal.
  std::string removedName_;
  // Cameras dropped from the map by a removal while they reported
  // DeviceState::kKeptOnRemoval (kept so that they are released with the
  // registry).
  std::vector<std::unique_ptr<HdCamera>> detached_;
};

// The way into the registry for one exported function. Ordinary calls run
// side by side. A change (a device notice, initialisation, exit, starting
// or stopping a stream) waits until the calls under way have returned and
// holds new ones back until it is done. The cameras share one capture
// object and one bridge connection, and device notices usually come on a
// user-interface thread while a worker grabs: so no camera is attached,
// stopped or destroyed while a call on another thread is inside one. No
// lock is held while a call runs. A call that waits for a frame would hold
// a change back for its whole time-out: a change interrupts such waits
// while it waits for the calls and until it is done.
class RegistryAccess {
 public:
  enum class Kind { kCall, kChange };

  // Creates the library object (and with it the registry) on first use.
  explicit RegistryAccess(Kind kind);
  ~RegistryAccess();
  RegistryAccess(const RegistryAccess&) = delete;
  RegistryAccess& operator=(const RegistryAccess&) = delete;

  // Null when the library cannot be made.
  Library* TheLibrary() const { return library_; }
  HdCameraRegistry* Registry() const;
  // Destroys the library object with its registry, the exit's last step;
  // the next access makes a fresh one. Only for a change.
  void DestroyRegistry();

 private:
  Kind kind_;
  Library* library_ = nullptr;
};

// Upper-cases the bytes 'a'..'z' and leaves every other byte.
std::string NormalisePath(const std::string& path);
// The hexadecimal id after the first `marker` ("VID_", "PID_") in an
// upper-cased path: up to 4 characters, non-hex characters skipped. False
// when the marker is absent.
bool ParseUsbId(const std::string& path, const char* marker, uint16_t* id);
// A camera for the USB ids (product first), or null for an unknown pair.
std::unique_ptr<HdCamera> CreateCamera(uint16_t productId, uint16_t vendorId,
                                       const CameraServices& services);

inline constexpr HdGuid kDeviceInterfaceGuid = {
    0x00873FDF, 0x61A8, 0x11D1, {0xAA, 0x5E, 0x00, 0xC0, 0x4F, 0xB1, 0x72, 0x8B}};

}  // namespace lv
