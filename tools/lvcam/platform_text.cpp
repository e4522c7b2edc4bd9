/*
 * Turns what the library reports about a camera into a sentence for people or a JSON object for
 * programs. ReadPlatform fills the structure; PlatformText and PlatformJson only read it, so a
 * cleared one still works and reads "unknown, control channel none".
 */
#include "platform_text.h"

#include <cstring>

namespace lvcam {
namespace {

std::string Or(const char* text, const char* none) {
  return text[0] != '\0' ? std::string(text) : std::string(none);
}

// The channels by what users call them.
std::string ChannelWords(const char* channel) {
  if (std::strcmp(channel, "hid") == 0) return "HID";
  if (std::strcmp(channel, "xu") == 0) return "extension unit";
  if (std::strcmp(channel, "ks") == 0) return "capture property set";
  if (std::strcmp(channel, "receiver") == 0) return "receiver property set";
  return "none";
}

}  // namespace

bool ReadPlatform(const char* name, LvPlatformInfo* info) {
  *info = LvPlatformInfo{};
  // A null name skips the library call. After a failed call the structure is cleared again, so
  // nothing half-filled reaches the caller.
  if (name != nullptr && LvGetPlatformInfo(info, name) == HD_OK) return true;
  *info = LvPlatformInfo{};
  return false;
}

std::string PlatformText(const LvPlatformInfo& info) {
  const std::string kind = Or(info.kind, "unknown");
  const std::string channel = ", control channel " + ChannelWords(info.channel);
  // The USB path alone decides the form: without one, the node names are left out.
  if (info.usbPath[0] == '\0') return kind + channel;
  return kind + ": capture node " + Or(info.videoNode, "none") + ", control node " +
         Or(info.controlNode, "none") + ", USB " + info.usbPath + channel;
}

Json PlatformJson(const LvPlatformInfo& info) {
  return {{"kind", info.kind},
          {"channel", info.channel},
          {"video_node", info.videoNode},
          {"control_node", info.controlNode},
          {"usb_path", info.usbPath},
          {"detail", info.detail}};
}

}  // namespace lvcam
