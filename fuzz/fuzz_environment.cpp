// The environment variables the library reads: LUMENVISTA_PLATFORM (even
// first byte) and LUMENVISTA_LINUX (odd), the rest of the input being the
// variable's text up to its first NUL, as the environment holds it. Besides
// any memory fault:
//   - LUMENVISTA_PLATFORM names linux or sim exactly, or means auto, with a
//     problem unless it is empty or "auto";
//   - LUMENVISTA_LINUX chooses one of the four formats or none, and an
//     item is either the last format taken or a problem (and so a text
//     without problems has only empty items and good formats).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "linux_platform/linux_platform.h"
#include "linux_platform/video_devices.h"
#include "platform/formats.h"

using namespace lv::platform::linuxos;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.substr(0, text.find('\0'));
  if (data[0] % 2 == 0) {
    std::string problem;
    const PlatformChoice choice = ParsePlatformChoice(text, &problem);
    FUZZ_CHECK((choice == PlatformChoice::kLinux) == (text == "linux"));
    FUZZ_CHECK((choice == PlatformChoice::kSim) == (text == "sim"));
    FUZZ_CHECK(problem.empty() ==
               (text.empty() || text == "auto" || text == "linux" || text == "sim"));
    return 0;
  }
  std::vector<std::string> problems;
  const std::string chosen = ParseLinuxSettings(text, &problems);
  FUZZ_CHECK(chosen.empty() || lv::platform::FormatNamed(chosen) != nullptr);
  size_t items = 0;
  size_t good = 0;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find(',', at), text.size());
    const std::string_view item = text.substr(at, end - at);
    if (!item.empty()) ++items;
    if (item.substr(0, 7) == "format=" && lv::platform::FormatNamed(item.substr(7)) != nullptr) {
      ++good;
    }
    at = end + 1;
  }
  FUZZ_CHECK(problems.size() + good == items);
  FUZZ_CHECK(chosen.empty() == (good == 0));
  return 0;
}
