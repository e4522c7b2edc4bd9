// The extension's exported functions (hdcam_ext.h): they enter the registry
// as the Hd functions do and give -1 for an unregistered name.
#include <lumenvista/hdcam_ext.h>

#include <cstring>
#include <string>

#include "api/entry.h"
#include "bridge/bridge_control.h"
#include "platform/platform.h"

using lv::HdCamera;
using lv::api::WithCamera;

namespace {

// Copies as much of `text` as fits, always terminated.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

extern "C" {

const char* LvVersion(void) {
  return LUMENVISTA_VERSION;
}

int32_t LvGetPlatformInfo(LvPlatformInfo* info, const char* name) {
  return WithCamera(name, -1, [&](HdCamera&) -> int32_t {
    if (info == nullptr) return -2;
    const lv::platform::Description d = lv::platform::Describe();
    LvPlatformInfo out{};
    CopyText(out.kind, d.kind);
    CopyText(out.channel, lv::bridge::BridgeChannelName());
    CopyText(out.videoNode, d.videoNode);
    CopyText(out.controlNode, d.controlNode);
    CopyText(out.usbPath, d.usbPath);
    CopyText(out.detail, d.detail);
    *info = out;
    return 0;
  });
}

}  // extern "C"
