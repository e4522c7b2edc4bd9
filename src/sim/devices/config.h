// Settings of the simulated camera, from the LUMENVISTA_SIM environment
// variable of the default build ("key=value,key=value") or set by tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lv::sim {

struct SimConfig {
  std::string channel = "hid";      // hid | xu | ks | receiver | none
  std::string format = "yuy2";      // yuy2 | uyvy | rgb24 | mjpg
  std::string subsampling = "422";  // 422 | 420 | gray (MJPG)
  int quality = 85;                 // 1..100 (MJPG)
  int restart = 0;                  // MCUs between restart markers (MJPG)
  bool dht = false;                 // MJPG frames carry their Huffman tables
  int fps = 30;
  int devices = 1;     // matching video input devices
  int corrupt = 0;     // every Nth MJPG frame damaged; 0 none
  int unplug = 0;      // the camera unplugs itself after N frames; 0 never
  std::string replay;  // directory of recorded frames
};

// Parses the text; unknown keys and bad values are described in `problems`
// and leave the default in place.
SimConfig ParseSimConfig(const std::string& text, std::vector<std::string>* problems);

// A whole decimal number low..high, as the settings' values are written;
// false (and `out` untouched) for anything else.
bool ParseSettingInt(std::string_view text, int low, int high, int* out);

}  // namespace lv::sim
