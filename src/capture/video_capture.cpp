// The capture object. This first version only searches for the camera
// among the video input devices; it builds no graph, so no frame arrives.
#include <algorithm>
#include <cstring>

#include "bridge/bridge_control.h"
#include "capture/capture.h"
#include "platform/devices.h"

namespace lv::capture {
namespace {
using namespace lv::platform;

bool& ObjectExists() {
  static bool exists = false;
  return exists;
}

void EnsureObject() {
  if (ObjectExists()) return;
  (void)bridge::BridgeOpen();
  ObjectExists() = true;
}

}  // namespace

int32_t CaptureOpen(char* name, int limit) {
  EnsureObject();
  ComPtr<ICreateDevEnum> devices;
  if (Failed(CreateInstance(kClsidSystemDeviceEnum, kContextInprocServer, &devices))) return -1;
  ComPtr<IEnumMoniker> monikers;
  if (devices->CreateClassEnumerator(kCategoryVideoInputDevice, monikers.Receive(), 0) != S_OK ||
      !monikers) {
    return -1;
  }
  monikers->Reset();
  ComPtr<IMoniker> moniker;
  while (monikers->Next(moniker.Receive()) == S_OK) {
    WideString display;
    if (Failed(moniker->GetDisplayName(&display))) continue;
    const std::string narrow = Narrow(display);
    if (narrow.find(kDeviceKey) == std::string::npos) continue;
    const size_t n = std::min(narrow.size(), static_cast<size_t>(limit < 0 ? 0 : limit));
    std::memcpy(name, narrow.data(), n);
    name[n] = '\0';
    return 0;
  }
  return -1;
}

int32_t CaptureSetWindow(WindowHandle window) {
  (void)window;
  return 0;
}

int32_t CaptureStart() {
  EnsureObject();
  return 1;
}

void CaptureStop() { ObjectExists() = false; }

void CaptureSetResolution(int width, int height) {
  (void)width;
  (void)height;
}

int32_t CaptureGrabFrame(uint8_t* destination, size_t capacity) {
  (void)destination;
  (void)capacity;
  return 1;
}

bool CaptureExists() { return ObjectExists(); }

}  // namespace lv::capture
