#include "platform_text.h"

namespace lvcam {
namespace {

std::string Or(const char* text, const char* none) {
  return text[0] != '\0' ? std::string(text) : std::string(none);
}

Json TextOrNull(const char* text) {
  return text[0] != '\0' ? Json::String(text) : Json::Null();
}

}  // namespace

bool ReadPlatform(LvPlatformInfo* info) {
  *info = LvPlatformInfo{};
  info->size = sizeof *info;
  if (LvGetPlatformInfo(info) == HD_OK) return true;
  *info = LvPlatformInfo{};
  return false;
}

std::string PlatformText(const LvPlatformInfo& info) {
  const std::string kind = Or(info.platform, "unknown");
  if (info.videoNode[0] == '\0' && info.usbPath[0] == '\0') {
    return info.channel[0] != '\0' ? kind + ", control channel " + info.channel : kind;
  }
  return kind + ": capture node " + Or(info.videoNode, "none") + ", HID " +
         Or(info.hidNode, "none") + ", USB " + Or(info.usbPath, "unknown") + ", control channel " +
         Or(info.channel, "none");
}

Json PlatformJson(const LvPlatformInfo& info) {
  return Json::Object()
      .Add("kind", TextOrNull(info.platform))
      .Add("video_node", TextOrNull(info.videoNode))
      .Add("hid_node", TextOrNull(info.hidNode))
      .Add("usb_path", TextOrNull(info.usbPath))
      .Add("channel", TextOrNull(info.channel))
      .Add("extension_unit", Json::Bool(info.extensionUnit != 0));
}

}  // namespace lvcam
