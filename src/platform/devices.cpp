#include "platform/devices.h"

namespace lv::platform {

// Device names and paths are ASCII in practice; anything beyond one byte is
// cut to its low byte, as a narrow copy of a wide string does.
WideString Widen(const std::string& narrow) {
  WideString wide;
  wide.reserve(narrow.size());
  for (unsigned char c : narrow) wide.push_back(static_cast<char16_t>(c));
  return wide;
}

std::string Narrow(const WideString& wide) {
  std::string narrow;
  narrow.reserve(wide.size());
  for (char16_t c : wide) narrow.push_back(static_cast<char>(c & 0xFF));
  return narrow;
}

}  // namespace lv::platform
