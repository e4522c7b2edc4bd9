/*
 * Splits the settings text at commas and each item at its first '=', then sorts the items by key.
 * The rig's own keys are checked and stored here, while the rest are gathered into a second text
 * for sim::ParseSimConfig, whose complaints join the same list. Parsing goes on after a bad item,
 * so one run can report several problems.
 */
#include "rig_settings.h"

#include <string_view>

namespace lv::usbcam {
namespace {

// NAME[:COUNT[:SKIP]]
bool ParseFault(std::string_view text, RigFault* fault) {
  // "i2c.nack:3:10" gives count 3 and skip 10, while "xu.set" alone keeps the defaults -1 and 0.
  // With no colon, substr up to npos takes the whole text as the name. A false return may leave
  // the fault half filled, so the caller must drop it.
  const size_t first = text.find(':');
  fault->name = std::string(text.substr(0, first));
  if (fault->name.empty()) return false;
  if (first == std::string_view::npos) return true;
  std::string_view rest = text.substr(first + 1);
  const size_t second = rest.find(':');
  if (!sim::ParseSettingInt(rest.substr(0, second), -1, 1000000, &fault->count)) return false;
  if (second == std::string_view::npos) return true;
  return sim::ParseSettingInt(rest.substr(second + 1), 0, 1000000, &fault->skip);
}

}  // namespace

bool ParseRigSettings(const std::string& text, RigSettings* settings,
                      std::vector<std::string>* problems) {
  RigSettings s;
  std::string camera;  // the keys the simulated camera's own parser reads
  bool ok = true;
  // A problem fails the parse even when the caller passed null and wants no list.
  auto problem = [&](std::string line) {
    ok = false;
    if (problems != nullptr) problems->push_back(std::move(line));
  };
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // Doubled or trailing commas are harmless: "tint=1,,short=5," yields just two items.
    if (item.empty()) continue;
    // An item without '=' becomes a key with an empty value.
    const size_t eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    const std::string bad = "bad value '" + std::string(value) + "' for '" + std::string(key) + "'";
    if (key == "channel") {
      if (value == "both" || value == "xu" || value == "hid" || value == "none") {
        s.extensionUnit = value == "both" || value == "xu";
        s.hid = value == "both" || value == "hid";
      } else if (value == "ks" || value == "receiver") {
        problem("channel '" + std::string(value) + "' has no USB form (both, xu, hid or none)");
      } else {
        problem(bad);
      }
    } else if (key == "format") {
      if (value == "yuy2" || value == "mjpg") {
        s.defaultFormat = value == "yuy2" ? StreamFormat::kYuy2 : StreamFormat::kMjpg;
      } else if (value == "uyvy" || value == "rgb24") {
        problem("format '" + std::string(value) + "' is not offered over USB (yuy2 or mjpg)");
      } else {
        problem(bad);
      }
    } else if (key == "short") {
      if (!sim::ParseSettingInt(value, 0, 1000000, &s.shortEvery)) problem(bad);
    } else if (key == "unplug") {
      if (!sim::ParseSettingInt(value, 0, 1000000, &s.unplugAfter)) problem(bad);
    } else if (key == "payload") {
      int payload = 0;
      // Parsed as an int first because the field is unsigned; the lower bound of 64 keeps the cast
      // from changing the value.
      if (sim::ParseSettingInt(value, 64, 1 << 20, &payload)) {
        s.payloadSize = static_cast<uint32_t>(payload);
      } else {
        problem(bad);
      }
    } else if (key == "serial") {
      const bool fits = !value.empty() && value.size() <= 32 &&
                        value.find_first_not_of(
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                            "0123456789-_") == std::string_view::npos;
      if (fits) {
        s.serial = value;
      } else {
        problem(bad);
      }
    } else if (key == "tint") {
      if (!sim::ParseSettingInt(value, 0, 7, &s.tint)) problem(bad);
    } else if (key == "fault") {
      RigFault fault;
      if (ParseFault(value, &fault)) {
        // Repeated fault keys add up, whereas for the rig's other keys the last valid one wins.
        s.faults.push_back(fault);
      } else {
        problem(bad);
      }
    } else if (key == "devices" || key == "replay") {
      std::string why = "'";
      why.append(key).append("' does not apply to the USB camera");
      problem(why);
    } else {
      // The item goes on whole, and the comma keeps it apart from the next one.
      camera += std::string(item) + ",";
    }
  }
  std::vector<std::string> cameraProblems;
  s.camera = sim::ParseSimConfig(camera, &cameraProblems);
  for (auto& p : cameraProblems) problem(std::move(p));
  // Values stored before a problem turned up live only in the local copy, so on failure the
  // caller's settings stay as they were.
  if (ok) *settings = std::move(s);
  return ok;
}

}  // namespace lv::usbcam
