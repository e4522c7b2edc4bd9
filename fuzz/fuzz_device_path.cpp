// The device paths the system announces, as any bytes: upper-casing, then
// the vendor and product ids after "VID_" and "PID_". Besides any memory
// fault (the path is an exact-size copy):
//   - upper-casing changes only the letters a..z, keeps the length and
//     changes nothing a second time;
//   - an id is found exactly when its marker occurs, and is the
//     hexadecimal number the digits among the four characters after the
//     first marker spell (0 when there are none).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/registry.h"
#include "fuzz_check.h"

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void CheckId(const std::string& path, const char* marker) {
  uint16_t id = 0x5A5A;
  const bool found = lv::ParseUsbId(path, marker, &id);
  const size_t at = path.find(marker);
  FUZZ_CHECK(found == (at != std::string::npos));
  if (!found) {
    FUZZ_CHECK(id == 0x5A5A);
    return;
  }
  std::string digits;
  for (size_t i = at + std::strlen(marker); i < path.size() && i < at + std::strlen(marker) + 4;
       ++i) {
    if (IsHex(path[i])) digits.push_back(path[i]);
  }
  FUZZ_CHECK(id == (digits.empty() ? 0 : std::strtoul(digits.c_str(), nullptr, 16)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string path = lv::NormalisePath(raw);
  FUZZ_CHECK(path.size() == raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const bool lower = raw[i] >= 'a' && raw[i] <= 'z';
    FUZZ_CHECK(path[i] == (lower ? raw[i] - 'a' + 'A' : raw[i]));
  }
  FUZZ_CHECK(lv::NormalisePath(path) == path);
  for (const std::string* p : {&raw, &path}) {
    CheckId(*p, "VID_");
    CheckId(*p, "PID_");
  }
  return 0;
}
