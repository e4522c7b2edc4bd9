// Configuration sets as they may lie on disk: any current-set file, any set
// file, under an ordinary path, one ending in a separator, and paths at and
// past the length limit. The camera reads the current set, loads it and
// saves it back through files held in memory. Besides any memory fault:
//   - a set is loaded exactly when its number is 0..25, the path fits and
//     the set file is whole; otherwise nothing is written at all;
//   - a loaded set becomes the current one;
//   - saving it back gives the loaded bytes, except where loading acts on
//     them: a resolution index out of range is not taken, a new resolution
//     disables the region of interest, with auto exposure on the exposure
//     and the gain are not taken, and the exposure is held to the sensor's
//     longest.
//
// Input: byte 0 picks the path (low 2 bits) and leaves a file missing
// (bit 6: the current-set file, bit 7: the set file); bytes 1-4 are the
// current-set file (shorter when the input ends), the rest the set file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/library.h"
#include "bridge/bridge_control.h"
#include "camera/configuration_set.h"
#include "camera/lumenvista_camera.h"
#include "fuzz_check.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "sim/world.h"

namespace {

class MemoryFiles final : public lv::platform::Files {
 public:
  bool Read(const std::string& path, size_t limit, std::vector<uint8_t>* bytes) override {
    const auto it = files.find(path);
    if (it == files.end()) return false;
    bytes->assign(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(
                                                               std::min(limit, it->second.size())));
    return true;
  }
  bool WriteAtomically(const std::string& path, const uint8_t* bytes, size_t size) override {
    files[path].assign(bytes, bytes + size);
    ++writes;
    return true;
  }
  std::map<std::string, std::vector<uint8_t>> files;
  int writes = 0;
};

// The files in memory and a library object that reads and writes them.
struct Fixture {
  MemoryFiles files;
  std::unique_ptr<lv::Library> library;
};

Fixture& TheFixture() {
  static Fixture* fixture = [] {
    auto* f = new Fixture;
    lv::sim::WorldOptions options;
    options.eventLog = false;  // would grow with every input
    lv::sim::ResetWorld({}, options);
    lv::platform::Platform p;
    p.files = &f->files;
    f->library = std::make_unique<lv::Library>(p);
    // Loading sends the settings through the bridge, as on a camera.
    (void)f->library->Bridge().Open();
    return f;
  }();
  return *fixture;
}

MemoryFiles& Files() {
  return TheFixture().files;
}

std::string PathOf(uint8_t selector) {
  switch (selector & 3) {
    case 0:
      return "cam/cfg";
    case 1:
      return "cam/";
    case 2:
      return std::string(506, 'p');  // the longest that fits
    default:
      return std::string(507, 'p');
  }
}

int32_t Le32(const std::vector<uint8_t>& b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 |
                              static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  MemoryFiles& files = Files();
  files.files.clear();
  files.writes = 0;

  const std::string path = PathOf(data[0]);
  const size_t currentBytes = size - 1 < 4 ? size - 1 : 4;
  const std::vector<uint8_t> current(data + 1, data + 1 + currentBytes);
  const std::vector<uint8_t> set(data + 1 + currentBytes, data + size);
  if ((data[0] & 0x40) == 0) files.files[path] = current;
  const int32_t number = current.size() == 4 && (data[0] & 0x40) == 0 ? Le32(current) : 0;
  const bool numbered = number >= 0 && number <= 25;
  const std::string setName =
      numbered ? path + static_cast<char>('a' + number) + ".txt" : std::string();
  if (numbered && (data[0] & 0x80) == 0) files.files[setName] = set;

  lv::LumenvistaCamera camera{TheFixture().library->Services()};
  FUZZ_CHECK(camera.GetCurrentConfiguration(path) == number);
  const int32_t resolutionBefore = camera.GetResolution();
  camera.LoadConfiguration(number, path);

  const bool loads = numbered && path.size() <= 506 && (data[0] & 0x80) == 0 &&
                     set.size() >= sizeof(lv::ConfigurationSet);
  if (!loads) {
    FUZZ_CHECK(files.writes == 0);
    return 0;
  }
  const std::vector<uint8_t> currentSet = {static_cast<uint8_t>(number), 0, 0, 0};  // 0..25
  FUZZ_CHECK(files.files[path] == currentSet);

  camera.SaveConfiguration(number, path);
  const std::vector<uint8_t>& saved = files.files[setName];
  FUZZ_CHECK(saved.size() == sizeof(lv::ConfigurationSet));
  lv::ConfigurationSet loaded;
  lv::ConfigurationSet stored;
  std::memcpy(&loaded, set.data(), sizeof loaded);
  std::memcpy(&stored, saved.data(), sizeof stored);
  using Set = lv::ConfigurationSet;
  // What loading only stores comes back as it came.
  for (uint8_t Set::*field : {&Set::spare1, &Set::autoExposure, &Set::spare2, &Set::gammaSelection,
                              &Set::contrast, &Set::aeTarget, &Set::saturation, &Set::channelGain1,
                              &Set::channelGain2, &Set::channelGain3}) {
    FUZZ_CHECK(stored.*field == loaded.*field);
  }
  FUZZ_CHECK(stored.flipMode == loaded.flipMode);
  FUZZ_CHECK(stored.imageFormat == loaded.imageFormat);
  const bool taken = loaded.resolution < camera.GetResolutionCount();
  const int expectedResolution = taken ? loaded.resolution : resolutionBefore;
  FUZZ_CHECK(stored.resolution == expectedResolution);
  FUZZ_CHECK(stored.roiEnabled == (expectedResolution != resolutionBefore ? 0 : loaded.roiEnabled));
  constexpr uint16_t Set::*kRegion[] = {&Set::roiX, &Set::roiY, &Set::roiWidth, &Set::roiHeight};
  if (stored.roiEnabled == 0) {
    for (uint16_t Set::*field : kRegion) FUZZ_CHECK(stored.*field == loaded.*field);
  } else {
    // A region still enabled (no resolution switch turned it off) is held
    // inside the frame of the resolution in use, so what the camera crops
    // is what it reports; one that HdSetRoi could have stored there
    // (inside, aligned, at least 8 x 8) is kept as it came.
    const int frameWidth = camera.GetResWidth(expectedResolution);
    const int frameHeight = camera.GetResHeight(expectedResolution);
    FUZZ_CHECK(stored.roiWidth > 0 && stored.roiHeight > 0);
    FUZZ_CHECK(stored.roiX + stored.roiWidth <= frameWidth &&
               stored.roiY + stored.roiHeight <= frameHeight);
    const int x = loaded.roiX, y = loaded.roiY, w = loaded.roiWidth, h = loaded.roiHeight;
    if (x % 4 == 0 && y % 2 == 0 && w % 4 == 0 && h % 2 == 0 && w >= 8 && h >= 8 &&
        x + w <= frameWidth && y + h <= frameHeight) {
      for (uint16_t Set::*field : kRegion) FUZZ_CHECK(stored.*field == loaded.*field);
    }
  }
  // With auto exposure on, exposure and gain stay the camera's own; off,
  // they are taken, the exposure within the longest the sensor allows.
  if (loaded.autoExposure == 0) {
    FUZZ_CHECK(stored.analogGain == loaded.analogGain);
    if (loaded.exposure <= 332) FUZZ_CHECK(stored.exposure == loaded.exposure);
  }
  return 0;
}
