/*
 * Parses registry-like text in one pass, line by line. A section header selects the map that the
 * following value lines are stored in, and ParseDword decides whether a value is kept as a number
 * or as text. Both map levels order their names with CaseInsensitiveLess, so two spellings of one
 * key share an entry.
 */
#include "linux_platform/registry_file.h"

#include <algorithm>

namespace lv::platform::linuxos {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// `value` is written only on success. At most eight digits are accepted, so the shifts fit 32
// bits: "dword:00001000" gives 4096.
bool ParseDword(std::string_view text, uint32_t* value) {
  constexpr std::string_view kPrefix = "dword:";
  if (text.size() <= kPrefix.size() || text.size() > kPrefix.size() + 8) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    if (Lower(text[i]) != kPrefix[i]) return false;
  }
  uint32_t v = 0;
  for (char c : text.substr(kPrefix.size())) {
    const char l = Lower(c);
    uint32_t digit = 0;
    if (l >= '0' && l <= '9') {
      digit = static_cast<uint32_t>(l - '0');
    } else if (l >= 'a' && l <= 'f') {
      digit = static_cast<uint32_t>(l - 'a' + 10);
    } else {
      return false;
    }
    v = v << 4 | digit;
  }
  *value = v;
  return true;
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

RegistryKeys ParseRegistryText(std::string_view text) {
  RegistryKeys keys;
  RegistryValues* section = nullptr;
  text = text.substr(0, std::min(text.size(), kMaxRegistryFile));
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trim(text.substr(0, end));
    // The last line may have no line end; the clamp then keeps the step from passing the end of
    // the text.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // A malformed or empty header leaves no section, so the values under it are dropped instead
      // of joining the section before.
      section = nullptr;
      if (line.back() != ']') continue;
      const std::string_view key = Trim(line.substr(1, line.size() - 2));
      // std::map does not move its elements, so this pointer stays valid as keys are added; a
      // repeated header continues the same section.
      if (!key.empty()) section = &keys[std::string(key)];
      continue;
    }
    const size_t equals = line.find('=');
    if (section == nullptr || equals == std::string_view::npos) continue;
    const std::string name(Trim(line.substr(0, equals)));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (name.empty()) continue;
    uint32_t number = 0;
    if (ParseDword(value, &number)) {
      (*section)[name] = number;
    } else {
      (*section)[name] = std::string(value);
    }
  }
  return keys;
}

}  // namespace lv::platform::linuxos
