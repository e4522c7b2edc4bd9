// What the library runs on: the platform's description of the camera in
// use, with the control channel the bridge connection opened.
#include <lumenvista/hdcam_ext.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "api/registry.h"
#include "bridge/transport.h"
#include "platform/platform.h"

namespace {

// Cut to the field, always terminated.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

const char* ChannelName(lv::bridge::TransportKind kind) {
  switch (kind) {
    case lv::bridge::TransportKind::kHidReports:
      return "HID";
    case lv::bridge::TransportKind::kExtensionUnit:
      return "extension unit";
    case lv::bridge::TransportKind::kCaptureKsProperty:
      return "capture property set";
    case lv::bridge::TransportKind::kReceiverKsProperty:
      return "receiver property set";
    case lv::bridge::TransportKind::kNone:
      break;
  }
  return "";
}

}  // namespace

extern "C" HD_API int32_t HD_CALL LvGetPlatformInfo(LvPlatformInfo* info) {
  if (info == nullptr || info->size != sizeof(LvPlatformInfo)) return HD_E_ARGUMENT;
  try {
    // Entered like any call, so no device change runs under it.
    lv::RegistryAccess access(lv::RegistryAccess::Kind::kCall);
    const lv::platform::Description d = lv::platform::Describe();
    *info = LvPlatformInfo{};
    info->size = sizeof(LvPlatformInfo);
    Put(info->platform, d.kind);
    Put(info->videoNode, d.videoNode);
    Put(info->hidNode, d.hidNode);
    Put(info->usbPath, d.usbPath);
    Put(info->channel, ChannelName(lv::bridge::State().kind));
    info->extensionUnit = d.extensionUnit ? 1 : 0;
    info->streamError = d.streamError;
    info->frames = d.frames;
    info->handoffNanoseconds = d.handoffNanoseconds;
    info->deliverNanoseconds = d.deliverNanoseconds;
    return HD_OK;
  } catch (...) {
    return HD_E_ARGUMENT;
  }
}
