// The per-user registry values the library reads, kept on Linux in a
// small text file under the user's configuration directory:
//
//   # comment
//   [Software\Empia\UVC Extension Control]
//   Version Number = dword:00001000
//   FileName Path = /usr/lib/x86_64-linux-gnu/liblumenvista_hd.so.1
//
// Keys and value names match without regard to case, as the registry's
// do. A value is a number when it reads "dword:" and one to eight hex
// digits, otherwise text. Lines that fit no rule are skipped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace lv::platform::linuxos {

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

using RegistryValue = std::variant<uint32_t, std::string>;
using RegistryValues = std::map<std::string, RegistryValue, CaseInsensitiveLess>;
using RegistryKeys = std::map<std::string, RegistryValues, CaseInsensitiveLess>;

RegistryKeys ParseRegistryText(std::string_view text);

// The file is read at most this far.
inline constexpr size_t kMaxRegistryFile = 65536;

}  // namespace lv::platform::linuxos
