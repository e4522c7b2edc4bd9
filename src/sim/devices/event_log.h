// The simulated world's record of what the library did to it, in order:
// one line per event, "<kind> <details>", for tests to assert whole
// sequences. Kinds in use:
//   sleep <ms>                      a sleep on the calling thread
//   sleep <ms> cut short            one that what it waited for ended at once
//   com.init / com.uninit           object runtime initialisation
//   message <text>                  a modal message box
//   debug <text>                    debugger output
//   mutex.create / mutex.wait <outcome> / mutex.release / mutex.close
//                                   the named mutex (world.cpp)
//   library.load <name>, library.call <symbol>, shell.start <verb> <path>
//   registry.read <key>\<value>
//   bridge.*, i2c.*                 the bridge chip (bridge_chip.cpp)
//   sensor.*                        the sensor controller (sensor_controller.cpp)
//   hid.*, xu.*, ks.*               the control endpoints (hid_endpoint.cpp,
//                                   extension_unit.cpp, ks_endpoint.cpp)
// and those the video device adds (see there).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lv::sim {

class EventLog {
 public:
  void Record(std::string event);
  std::vector<std::string> Events() const;
  // Events whose text starts with one of the prefixes.
  std::vector<std::string> Matching(std::initializer_list<std::string_view> prefixes) const;
  void Clear();
  void SetEnabled(bool enabled);
  bool Enabled() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  bool enabled_ = false;
};

EventLog& Log();
void Record(std::string event);

// "0c 7d" for bytes.
std::string HexBytes(const uint8_t* bytes, size_t count);
std::string Hex2(unsigned value);
// "[0c 7d]"; TrimmedHex leaves trailing zero bytes out (the length of the
// buffer is given beside it).
std::string Bracketed(const uint8_t* bytes, size_t count);
std::string TrimmedHex(const uint8_t* bytes, size_t count);

}  // namespace lv::sim
