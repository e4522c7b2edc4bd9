/*
 * Turns a comma-separated list of key=value settings into a SimConfig, starting from its defaults.
 * Each item is checked against a word list, a number range or the known formats before it is
 * stored, so a bad one leaves the setting as it was. Parsing goes on after a problem, which is
 * reported only when the caller passes a list; when a key is repeated, the last good value wins.
 */
#include "sim/devices/config.h"

#include <charconv>
#include <initializer_list>
#include <string_view>

#include "platform/formats.h"

namespace lv::sim {
namespace {

bool OneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
  for (auto a : allowed) {
    if (value == a) return true;
  }
  return false;
}

}  // namespace

SimConfig ParseSimConfig(const std::string& text, std::vector<std::string>* problems) {
  SimConfig config;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    // The last item has no comma, and emptying `rest` ends the loop. For "fps=30,,dht" the items
    // are "fps=30", an empty one that is skipped, and "dht", whose missing '=' gives an empty
    // value and so a bad-value report.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    bool ok = true;
    if (key == "channel") {
      ok = OneOf(value, {"hid", "xu", "ks", "receiver", "none"});
      if (ok) config.channel = value;
    } else if (key == "format") {
      ok = platform::FormatNamed(value) != nullptr;
      if (ok) config.format = value;
    } else if (key == "subsampling") {
      ok = OneOf(value, {"422", "420", "gray"});
      if (ok) config.subsampling = value;
    } else if (key == "quality") {
      ok = ParseSettingInt(value, 1, 100, &config.quality);
    } else if (key == "restart") {
      ok = ParseSettingInt(value, 0, 65535, &config.restart);
    } else if (key == "dht") {
      ok = OneOf(value, {"0", "1"});
      if (ok) config.dht = value == "1";
    } else if (key == "fps") {
      ok = ParseSettingInt(value, 1, 1000, &config.fps);
    } else if (key == "devices") {
      ok = ParseSettingInt(value, 0, 8, &config.devices);
    } else if (key == "corrupt") {
      ok = ParseSettingInt(value, 0, 1000000, &config.corrupt);
    } else if (key == "unplug") {
      ok = ParseSettingInt(value, 0, 1000000, &config.unplug);
    } else if (key == "replay") {
      ok = !value.empty();
      if (ok) config.replay = value;
    } else {
      if (problems) problems->push_back("unknown key '" + std::string(key) + "'");
      continue;
    }
    if (!ok && problems) {
      problems->push_back("bad value '" + std::string(value) + "' for '" + std::string(key) + "'");
    }
  }
  return config;
}

bool ParseSettingInt(std::string_view text, int low, int high, int* out) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters: "30x" parses as 30 but stops before the x. Empty
  // text, a leading space or plus sign, and overflow fail through `ec`. `out` is written only on
  // success, which is what keeps the caller's earlier setting.
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return false;
  }
  *out = value;
  return true;
}

}  // namespace lv::sim
