// The per-user registry file, as any bytes. Besides any memory fault:
//   - no key and no value name is empty;
//   - only the first kMaxRegistryFile bytes count;
//   - what was read, written out again in the file's own form, reads back
//     the same.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "linux_platform/registry_file.h"

using namespace lv::platform::linuxos;

namespace {

std::string Render(const RegistryKeys& keys) {
  std::string text;
  for (const auto& [key, values] : keys) {
    text += "[" + key + "]\n";
    for (const auto& [name, value] : values) {
      text += name + " = ";
      if (const uint32_t* number = std::get_if<uint32_t>(&value)) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08x", *number);
        text += std::string("dword:") + digits;
      } else {
        text += std::get<std::string>(value);
      }
      text += "\n";
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const RegistryKeys keys = ParseRegistryText(text);
  for (const auto& [key, values] : keys) {
    FUZZ_CHECK(!key.empty());
    for (const auto& [name, value] : values) FUZZ_CHECK(!name.empty());
  }
  if (size > kMaxRegistryFile) {
    FUZZ_CHECK(ParseRegistryText(text.substr(0, kMaxRegistryFile)) == keys);
  }
  const std::string rendered = Render(keys);
  if (rendered.size() <= kMaxRegistryFile) FUZZ_CHECK(ParseRegistryText(rendered) == keys);
  return 0;
}
