// The simulated camera's settings text (LUMENVISTA_SIM) as anyone may set
// it. Besides any memory fault:
//   - every setting comes out as one of its documented values;
//   - a result written back as text parses to itself with no problem
//     reported, so what is accepted can always be said again;
//   - asking for no problem list changes nothing.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "sim/devices/config.h"

namespace {

bool OneOf(const std::string& value, std::initializer_list<std::string_view> allowed) {
  for (auto a : allowed) {
    if (value == a) return true;
  }
  return false;
}

std::string Text(const lv::sim::SimConfig& c) {
  std::string text = "channel=" + c.channel + ",format=" + c.format +
                     ",subsampling=" + c.subsampling + ",quality=" + std::to_string(c.quality) +
                     ",restart=" + std::to_string(c.restart) + ",dht=" + (c.dht ? "1" : "0") +
                     ",fps=" + std::to_string(c.fps) + ",devices=" + std::to_string(c.devices) +
                     ",corrupt=" + std::to_string(c.corrupt);
  if (!c.replay.empty()) text += ",replay=" + c.replay;
  return text;
}

bool Same(const lv::sim::SimConfig& a, const lv::sim::SimConfig& b) {
  return a.channel == b.channel && a.format == b.format && a.subsampling == b.subsampling &&
         a.quality == b.quality && a.restart == b.restart && a.dht == b.dht && a.fps == b.fps &&
         a.devices == b.devices && a.corrupt == b.corrupt && a.replay == b.replay;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using lv::sim::ParseSimConfig;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  const lv::sim::SimConfig c = ParseSimConfig(text, &problems);

  FUZZ_CHECK(OneOf(c.channel, {"hid", "xu", "ks", "receiver", "none"}));
  FUZZ_CHECK(OneOf(c.format, {"yuy2", "uyvy", "rgb24", "mjpg"}));
  FUZZ_CHECK(OneOf(c.subsampling, {"422", "420", "gray"}));
  FUZZ_CHECK(c.quality >= 1 && c.quality <= 100);
  FUZZ_CHECK(c.restart >= 0 && c.restart <= 65535);
  FUZZ_CHECK(c.fps >= 1 && c.fps <= 1000);
  FUZZ_CHECK(c.devices >= 0 && c.devices <= 8);
  FUZZ_CHECK(c.corrupt >= 0);
  FUZZ_CHECK(c.replay.find(',') == std::string::npos);

  std::vector<std::string> again;
  FUZZ_CHECK(Same(ParseSimConfig(Text(c), &again), c));
  FUZZ_CHECK(again.empty());
  FUZZ_CHECK(Same(ParseSimConfig(text, nullptr), c));
  return 0;
}
