#include "api/registry.h"

#include <cerrno>
#include <cstring>

#include "camera/lumenvista_camera.h"
#include "capture/capture.h"
#include "hardware/usb_identity.h"
#include "platform/platform.h"

namespace lv {

bool UnsignedKeyLess::operator()(const std::string& a, const std::string& b) const {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  // memcmp compares bytes as unsigned, so 0x80 sorts after 0x7F even where char is signed. For
  // "AB" and "ABC", n is 2 and c is 0, so the sizes decide: 2 < 3 puts "AB" first.
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0;
  return a.size() < b.size();
}

std::string NormalisePath(const std::string& path) {
  std::string upper = path;
  for (char& c : upper) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x61 && u <= 0x7A) c = static_cast<char>(u - 0x20);
  }
  return upper;
}

bool ParseUsbId(const std::string& path, const char* marker, uint16_t* id) {
  const size_t at = path.find(marker);
  if (at == std::string::npos) return false;
  // A marker at the very end gives an empty string and hence id 0, still reported as found. With
  // fewer than four characters left, substr returns what there is.
  const std::string digits = path.substr(at + std::strlen(marker), 4);
  uint32_t value = 0;
  for (char ch : digits) {
    if (ch >= '0' && ch <= '9') {
      // Each digit moves the earlier ones up by four bits: "7585" goes 0x7, 0x75, 0x758, 0x7585.
      // Four digits reach at most 0xFFFF, so the final narrowing loses nothing.
      value = value * 16 + static_cast<uint32_t>(ch - '0');
    } else if (ch >= 'a' && ch <= 'f') {
      value = value * 16 + static_cast<uint32_t>(ch - 'a' + 10);
    } else if (ch >= 'A' && ch <= 'F') {
      value = value * 16 + static_cast<uint32_t>(ch - 'A' + 10);
    }
  }
  *id = static_cast<uint16_t>(value);
  return true;
}

std::unique_ptr<HdCamera> CreateCamera(uint16_t productId, uint16_t vendorId,
                                       const CameraServices& services) {
  if (vendorId == hardware::kUsbVendorId && productId == hardware::kUsbProductId) {
    return std::make_unique<LumenvistaCamera>(services);
  }
  return nullptr;
}

HdCameraRegistry::HdCameraRegistry(const CameraServices& services)
    : services_(services), version_("1.0.0.1"), date_("2014/3/12"), tag_("(CHINA_Quorin)") {}

HdCameraRegistry::~HdCameraRegistry() {
  version_.clear();
  date_.clear();
  tag_.clear();
  cameras_.clear();
  detached_.clear();
}

HdCamera* HdCameraRegistry::Find(const std::string& name) const {
  auto it = cameras_.find(name);
  // The pointer is borrowed and dangles once the camera is replaced or removed.
  return it == cameras_.end() ? nullptr : it->second.camera.get();
}

HdCameraRegistry::Entry* HdCameraRegistry::FindEntry(const std::string& name) {
  auto it = cameras_.find(name);
  return it == cameras_.end() ? nullptr : &it->second;
}

void HdCameraRegistry::SaveSettings(const Entry& entry) {
  if (!entry.saveWhenGone) return;
  // The set number is read from the entry's own path, not the registry's current one, so the
  // settings return to the set that is current there.
  const int32_t number = entry.camera->GetCurrentConfiguration(entry.configPath);
  (void)entry.camera->SaveConfiguration(number, entry.configPath);
}

const char* HdCameraRegistry::Register(std::unique_ptr<HdCamera> camera) {
  HdCamera* c = camera.get();
  // Leaves an existing entry untouched, including its saveWhenGone choice; a new entry has no
  // camera until the move below.
  auto [it, added] = cameras_.try_emplace(c->ModelName());
  Entry& entry = it->second;
  if (!added) {
    // The same camera announced twice (initialisation, then the system's
    // arrival notice). The entry stays, and with it the name text handed
    // out before; the earlier object keeps what it knew in the sets its
    // settings came from, which need not be those under the path now.
    SaveSettings(entry);
    if (StateOf(*entry.camera) == DeviceState::kStreaming) entry.camera->Suspend();
  }
  // Destroys any earlier camera, so saving and suspending it must come first. The raw pointer c
  // stays valid, as only ownership moves.
  entry.camera = std::move(camera);
  entry.configPath = configPath_;
  const int32_t number = c->GetCurrentConfiguration(configPath_);
  (void)c->LoadConfiguration(number, configPath_);
  return it->first.c_str();
}

const char* HdCameraRegistry::DeviceArrival(const std::string& devicePath) {
  const std::string path = NormalisePath(devicePath);
  uint16_t vendor = 0;
  uint16_t product = 0;
  if (!ParseUsbId(path, "VID_", &vendor) || !ParseUsbId(path, "PID_", &product)) {
    return nullptr;
  }
  std::unique_ptr<HdCamera> camera = CreateCamera(product, vendor, services_);
  if (!camera) return nullptr;
  camera->Attach(path);
  return Register(std::move(camera));
}

const char* HdCameraRegistry::DeviceRemoval(const std::string& devicePath) {
  const std::string path = NormalisePath(devicePath);
  auto it = cameras_.begin();
  for (; it != cameras_.end(); ++it) {
    // Zero means a match, as with strcmp.
    if (it->second.camera->MatchDevicePath(path) == 0) break;
  }
  if (it == cameras_.end()) return nullptr;
  Entry entry = std::move(it->second);
  cameras_.erase(it);
  // Copied into a member because the map's key text went with the erased entry and the returned
  // pointer must outlive this call.
  removedName_ = entry.camera->ModelName();
  SaveSettings(entry);
  std::unique_ptr<HdCamera> camera = std::move(entry.camera);
  switch (StateOf(*camera)) {
    case DeviceState::kStopped:
      camera.reset();
      break;
    case DeviceState::kStreaming:
      camera->Suspend();
      camera.reset();
      break;
    case DeviceState::kKeptOnRemoval:
      camera->Suspend();
      camera->SetDeviceState(static_cast<int32_t>(DeviceState::kDetached));
      detached_.push_back(std::move(camera));
      break;
    default:
      detached_.push_back(std::move(camera));
      break;
  }
  return removedName_.c_str();
}

void HdCameraRegistry::LetGo(std::map<std::string, Entry, UnsignedKeyLess>::iterator it) {
  Entry entry = std::move(it->second);
  cameras_.erase(it);
  SaveSettings(entry);
  entry.camera->Suspend();
  entry.camera.reset();
}

void HdCameraRegistry::LetGoOfEndedStream() {
  if (services_.capture.StreamError() == 0) return;
  // The cameras share the one capture object whose stream it was.
  for (auto& [name, entry] : cameras_) (void)entry.camera->Suspend();
  services_.capture.Stop();
}

const char* HdCameraRegistry::DeviceChange(const std::string& devicePath, bool arrived) {
  return arrived ? DeviceArrival(devicePath) : DeviceRemoval(devicePath);
}

int32_t HdCameraRegistry::InitDevice(const std::string& configPath) {
  configPath_ = configPath;
  // A camera unplugged while it streamed is searched for afresh, and found
  // again through a new capture object, which opens the bridge anew.
  LetGoOfEndedStream();
  // A new choice among cameras is a new camera: the one registered goes,
  // with the capture object and its bridge, which were the other camera's.
  if (platform::DeviceChoice::Instance().Commit(platform::ListCameras(services_.platform)) &&
      (!cameras_.empty() || services_.capture.Exists())) {
    while (!cameras_.empty()) LetGo(cameras_.begin());
    services_.capture.Stop();
  }
  char name[1024];
  if (services_.capture.Open(name, 1023) == 0) {
    (void)DeviceArrival(name);
    return 0;
  }
  if (services_.capture.DeviceMissing()) {
    // The devices were listed and the camera is not among them: the cameras
    // registered have gone (a removal notice does not find this model). The
    // capture object goes too, so that the camera plugged in again is
    // reached through a new one.
    while (!cameras_.empty()) LetGo(cameras_.begin());
    services_.capture.Stop();
  }
  return 0;
}

void HdCameraRegistry::ExitDevice() {
  for (auto& [name, entry] : cameras_) {
    SaveSettings(entry);
    entry.camera.reset();
  }
  cameras_.clear();
  // The capture object the device search made lets go of the device too:
  // a camera unplugged and plugged in again is then reached afresh by the
  // next HdInitDevice, which opens the bridge control again.
  services_.capture.Stop();
}

const char* HdCameraRegistry::VersionInfo(int32_t selector) const {
  switch (selector) {
    case 1:
      return date_.c_str();
    case 2:
      return version_.c_str();
    case 3:
      return tag_.c_str();
    default:
      return "";
  }
}

int32_t HdCameraRegistry::DeviceCount() const {
  return static_cast<int32_t>(cameras_.size());
}

const char* HdCameraRegistry::DeviceName(int32_t index) const {
  // With no cameras the upper bound is -1, so every index is refused. Indexes follow name order
  // and can shift when a camera comes or goes.
  if (index < 0 || index > DeviceCount() - 1) return "";
  auto it = cameras_.begin();
  std::advance(it, index);
  return it->first.c_str();
}

const HdGuid& HdCameraRegistry::DeviceGuid() const {
  return kDeviceInterfaceGuid;
}

int32_t HdCameraRegistry::ResumeDevice(const std::string& name) {
  auto it = cameras_.find(name);
  if (it == cameras_.end()) return HD_E_NOT_FOUND;
  HdCamera* c = it->second.camera.get();
  if (StateOf(*c) != DeviceState::kStopped) return 0;
  const int32_t result = c->Resume();
  // The device was not found, or went away before the stream was up: the
  // camera is gone, as HdInitDevice would find.
  if (services_.capture.StreamError() == ENODEV) {
    LetGo(it);
    services_.capture.Stop();
    return HD_E_NOT_FOUND;
  }
  return result;
}

int32_t HdCameraRegistry::SuspendDevice(const std::string& name) {
  HdCamera* c = Find(name);
  if (c == nullptr) return HD_E_NOT_FOUND;
  if (StateOf(*c) == DeviceState::kStreaming) return c->Suspend();
  // A stream that ended by itself is no longer streaming, but it still
  // holds the device it ran on; stopping it lets go of that.
  return services_.capture.StreamError() != 0 ? c->Suspend() : 0;
}

int32_t HdCameraRegistry::SetDefaultConfiguration(const std::string& name) {
  HdCamera* c = Find(name);
  if (c == nullptr) return HD_E_NOT_FOUND;
  // The registry's own resets first, each as its export would send it.
  c->SetAutoExposure(0);
  c->SetRawDepth(8);
  c->SetGamma(100);
  c->SetContrast(128);
  c->SetFlip(0);
  c->SetMonochrome(0);
  c->SetSaturation(100);
  return c->SetDefaultConfiguration();
}

int32_t HdCameraRegistry::GetCurrentConfiguration(const std::string& name) {
  HdCamera* c = Find(name);
  return c == nullptr ? int32_t{HD_E_NOT_FOUND} : c->GetCurrentConfiguration(configPath_);
}

int32_t HdCameraRegistry::SaveConfiguration(int32_t set, const std::string& name) {
  Entry* entry = FindEntry(name);
  if (entry == nullptr) return HD_E_NOT_FOUND;
  const int32_t result = entry->camera->SaveConfiguration(set, configPath_);
  // The camera's settings now belong to the sets under this path, also
  // when the disk refused this save: the one at exit tries again there.
  if (result == HD_OK || result == HD_E_WRITE) entry->configPath = configPath_;
  return result;
}

int32_t HdCameraRegistry::LoadConfiguration(int32_t set, const std::string& name) {
  Entry* entry = FindEntry(name);
  if (entry == nullptr) return HD_E_NOT_FOUND;
  const int32_t result = entry->camera->LoadConfiguration(set, configPath_);
  // Moves the place of the later save to the path just loaded from. After a failed load the entry
  // keeps its old path.
  if (result == 0) entry->configPath = configPath_;
  return result;
}

int32_t HdCameraRegistry::SetSaveWhenGone(const std::string& name, bool on) {
  Entry* entry = FindEntry(name);
  if (entry == nullptr) return HD_E_NOT_FOUND;
  entry->saveWhenGone = on;
  return 0;
}

int32_t HdCameraRegistry::SaveWhenGone(const std::string& name) const {
  auto it = cameras_.find(name);
  if (it == cameras_.end()) return HD_E_NOT_FOUND;
  return it->second.saveWhenGone ? 1 : 0;
}

}  // namespace lv
