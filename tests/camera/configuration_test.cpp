// Configuration sets on disk: file names, the exact bytes, loading back,
// and the guards against paths and files that would lose settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "bridge/bridge_control.h"
#include "camera/configuration_set.h"
#include "camera/lumenvista_camera.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteSet(const std::string& path, const ConfigurationSet& set) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&set);
  WriteAll(path, std::vector<uint8_t>(bytes, bytes + sizeof set));
}

bool Exists(const std::string& path) {
  return std::ifstream(path).good();
}

class ConfigurationTest : public SimWorldTest {
 protected:
  std::string Cfg() const { return scratch_.File("cam/cfg"); }
  void SetUp() override {
    SimWorldTest::SetUp();
    std::filesystem::create_directories(scratch_.File("cam"));
  }
  // The camera's own library object, which outlives it.
  Library library;
  LumenvistaCamera camera{library.Services()};
};

TEST_F(ConfigurationTest, NewCameraSavedAsSetZero) {
  camera.SetRoi(3, 5, 101, 51);  // x 0, y 4, 100 x 50
  camera.SetRoiState(0);
  camera.SaveConfiguration(0, Cfg());
  EXPECT_EQ(ReadAll(Cfg()), (std::vector<uint8_t>{0, 0, 0, 0}));
  const uint8_t gamma = static_cast<uint8_t>(camera.GetGamma());
  EXPECT_EQ(ReadAll(Cfg() + "a.txt"),
            (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, gamma, 0x08, 0x0C, 0x06, 0x32, 0x32,
                                  0x32, 0x00, 0x00, 0x00, 0x14,  0x00, 0x00, 0x00, 0x04, 0x00,
                                  0x64, 0x00, 0x32, 0x00, 0x08,  0x00, 0x14, 0x00}));
}

TEST_F(ConfigurationTest, SetNumberPicksTheLetter) {
  camera.SaveConfiguration(2, Cfg());
  EXPECT_EQ(ReadAll(Cfg()), (std::vector<uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(ReadAll(Cfg() + "c.txt").size(), 28u);
  camera.SaveConfiguration(25, Cfg());
  EXPECT_EQ(ReadAll(Cfg() + "z.txt").size(), 28u);
  EXPECT_EQ(camera.GetCurrentConfiguration(Cfg()), 25);
}

// No separator is inserted: a path ending in "/" names files in that
// directory.
TEST_F(ConfigurationTest, PathEndingInASeparator) {
  const std::string dir = scratch_.File("cam/");
  camera.SaveConfiguration(1, dir + "settings/");
  EXPECT_FALSE(Exists(dir + "settings/b.txt"));  // no such directory: skipped silently
  std::filesystem::create_directories(dir + "settings");
  camera.SaveConfiguration(1, dir + "settings/");
  EXPECT_EQ(ReadAll(dir + "settings/b.txt").size(), 28u);
}

TEST_F(ConfigurationTest, SaveThenLoadReproducesTheSettings) {
  camera.SetFlip(3);
  camera.SetImageFormat(0x1E);
  camera.SetRoi(100, 50, 640, 480);
  camera.SaveConfiguration(4, Cfg());
  LumenvistaCamera other{library.Services()};
  other.LoadConfiguration(4, Cfg());
  EXPECT_EQ(other.GetFlip(), 3);
  int32_t format = 0;
  other.GetImageFormat(&format);
  EXPECT_EQ(format, 0x1E);
  int32_t x, y, w, h;
  other.GetRoi(&x, &y, &w, &h);
  EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{100, 50, 640, 480}));
  uint8_t on = 0;
  other.GetRoiState(&on);
  EXPECT_EQ(on, 1);  // same resolution: the flag from the file stays
  EXPECT_EQ(other.GetExposure(), camera.GetExposure());
  EXPECT_EQ(other.GetAnaloggain(), 20);
  EXPECT_EQ(other.GetCurrentConfiguration(Cfg()), 4);
}

// A set taken at another resolution switches to it, which disables the
// region of interest the file enabled.
TEST_F(ConfigurationTest, LoadingAnotherResolutionDisablesTheRoi) {
  camera.SetResolution(1, 0);
  camera.SetRoi(0, 0, 64, 64);
  camera.SaveConfiguration(0, Cfg());
  LumenvistaCamera other{library.Services()};
  other.LoadConfiguration(0, Cfg());
  EXPECT_EQ(other.GetResolution(), 1);
  uint8_t on = 9;
  other.GetRoiState(&on);
  EXPECT_EQ(on, 0);
}

// A set whose enabled rectangle does not fit its own resolution (made at
// the other one) loads the rectangle held inside the frame, as HdSetRoi
// would store it, so the region that is reported is the one delivered.
TEST_F(ConfigurationTest, LoadedRegionIsHeldInsideTheFrame) {
  camera.SetResolution(1, 0);  // 1280 x 720
  camera.SaveConfiguration(0, Cfg());
  const std::vector<uint8_t> saved = ReadAll(Cfg() + "a.txt");
  ConfigurationSet set;
  ASSERT_EQ(saved.size(), sizeof set);
  std::memcpy(&set, saved.data(), sizeof set);
  set.roiEnabled = 1;
  set.roiX = 1000;
  set.roiY = 500;
  set.roiWidth = 800;
  set.roiHeight = 500;
  WriteSet(Cfg() + "a.txt", set);

  LumenvistaCamera other{library.Services()};
  other.SetResolution(1, 0);
  other.LoadConfiguration(0, Cfg());
  uint8_t on = 0;
  other.GetRoiState(&on);
  EXPECT_EQ(on, 1);
  int32_t x, y, w, h;
  other.GetRoi(&x, &y, &w, &h);
  EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{1000, 500, 280, 220}));
}

// Every exposure count the model can hold comes back exactly, despite the
// float and the truncation of set exposure.
TEST_F(ConfigurationTest, ExposureCountSurvivesTheRoundTrip) {
  ConfigurationSet set{};
  set.contrast = 8;
  for (int count = 0; count <= 332; ++count) {
    set.exposure = static_cast<uint16_t>(count);
    WriteSet(Cfg() + "a.txt", set);
    camera.LoadConfiguration(0, Cfg());
    ASSERT_EQ(static_cast<int>(std::lround(camera.GetExposure() * 10)), count);
    ASSERT_EQ(static_cast<int>(camera.GetExposure() * 10 + 0.5f), count);
  }
}

TEST_F(ConfigurationTest, AnalogGainIsReadBackSigned) {
  ConfigurationSet set{};
  set.analogGain = 0xFFFE;  // -2
  WriteSet(Cfg() + "a.txt", set);
  camera.LoadConfiguration(0, Cfg());
  // set analog gain stores the low 16 bits of -2
  EXPECT_EQ(camera.GetAnaloggain(), 0xFFFE);
}

TEST_F(ConfigurationTest, AutoExposureOnLeavesExposureAndGain) {
  ConfigurationSet set{};
  set.autoExposure = 1;
  set.exposure = 200;
  set.analogGain = 90;
  WriteSet(Cfg() + "a.txt", set);
  camera.LoadConfiguration(0, Cfg());
  EXPECT_FLOAT_EQ(camera.GetExposure(), 2.0f);
  EXPECT_EQ(camera.GetAnaloggain(), 20);
  uint8_t on = 0;
  camera.GetAutoExposure(&on);
  EXPECT_EQ(on, 1);
}

TEST_F(ConfigurationTest, CurrentSetFile) {
  EXPECT_EQ(camera.GetCurrentConfiguration(Cfg()), 0);  // no file
  camera.SaveConfiguration(3, Cfg());
  LumenvistaCamera other{library.Services()};
  other.LoadConfiguration(3, Cfg());
  EXPECT_EQ(other.GetCurrentConfiguration(Cfg()), 3);
  WriteAll(Cfg(), {7, 0});  // cut short: read as set 0
  EXPECT_EQ(other.GetCurrentConfiguration(Cfg()), 0);
  WriteAll(Cfg(), {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(other.GetCurrentConfiguration(Cfg()), -1);
}

// Loading the set that is already current (what every start does) must
// not rewrite the current-set file: a command that only looks would
// otherwise change files, and fail on a read-only home.
TEST_F(ConfigurationTest, LoadingTheCurrentSetWritesNothing) {
  camera.SaveConfiguration(4, Cfg());
  const auto before = std::filesystem::last_write_time(Cfg());
  // File times tick in jiffies: a rewrite after this shows.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  LumenvistaCamera other{library.Services()};
  ASSERT_EQ(other.LoadConfiguration(4, Cfg()), 0);
  ASSERT_EQ(other.SaveConfiguration(4, Cfg()), 0);
  EXPECT_EQ(std::filesystem::last_write_time(Cfg()), before)
      << "the current-set file was rewritten";
  // Another set still becomes current.
  ASSERT_EQ(other.SaveConfiguration(6, Cfg()), 0);
  EXPECT_EQ(other.GetCurrentConfiguration(Cfg()), 6);
}

// A first run (no file) or a file cut short is not loaded: before, it set
// exposure and gain to 0 and the frames came out black.
TEST_F(ConfigurationTest, MissingOrShortSetChangesNothing) {
  camera.SetFlip(2);
  camera.SaveConfiguration(5, Cfg());  // current set 5
  for (size_t length : {size_t{0}, size_t{1}, size_t{27}}) {
    WriteAll(Cfg() + "a.txt", std::vector<uint8_t>(length, 0));
    sim::Log().Clear();
    camera.LoadConfiguration(0, Cfg());
    EXPECT_EQ(camera.GetFlip(), 2) << length;
    EXPECT_FLOAT_EQ(camera.GetExposure(), 2.0f) << length;
    EXPECT_EQ(camera.GetAnaloggain(), 20) << length;
    EXPECT_EQ(camera.GetCurrentConfiguration(Cfg()), 5) << length;
    EXPECT_TRUE(sim::Log().Matching({"sleep", "i2c"}).empty()) << length;
  }
  std::remove((Cfg() + "a.txt").c_str());
  camera.LoadConfiguration(0, Cfg());
  EXPECT_EQ(camera.GetFlip(), 2);
  EXPECT_EQ(camera.GetCurrentConfiguration(Cfg()), 5);
}

// Set numbers outside 0..25 would put NUL, '/' or '\' into the file name:
// they are refused, and say so.
TEST_F(ConfigurationTest, UnsafeSetNumbersAreRefused) {
  for (int set : {-1, 26, 0x2F - 0x61, 0x5C - 0x61, 0x100, 1000}) {
    EXPECT_EQ(camera.SaveConfiguration(set, Cfg()), -2) << set;
    EXPECT_EQ(camera.LoadConfiguration(set, Cfg()), -2) << set;
  }
  EXPECT_FALSE(Exists(Cfg()));
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.File("cam")));
}

// A configuration path of exactly `length` characters below `root`, made
// of directories (created here) short enough for any file system, so that
// only the whole length can stand in the way of the set files.
std::string NestedPath(const std::string& root, size_t length) {
  std::string path = root;
  while (length - path.size() > 101) path += "/" + std::string(100, 'd');
  std::filesystem::create_directories(path);
  return path + "/" + std::string(length - path.size() - 1, 'c');
}

// 506 characters are the most whose set file name fits 512 bytes with its
// NUL; a path one longer is refused for saving and for loading.
TEST_F(ConfigurationTest, LongestConfigurationPath) {
  const std::string longest = NestedPath(Cfg(), 506);
  const std::string tooLong = NestedPath(Cfg(), 507);
  ASSERT_EQ(longest.size(), 506u);
  ASSERT_EQ(tooLong.size(), 507u);
  camera.SetFlip(3);
  EXPECT_EQ(camera.SaveConfiguration(0, longest), 0);
  EXPECT_EQ(ReadAll(longest), (std::vector<uint8_t>{0, 0, 0, 0}));
  const std::vector<uint8_t> set = ReadAll(longest + "a.txt");
  EXPECT_EQ(set.size(), 28u);
  EXPECT_EQ(camera.SaveConfiguration(0, tooLong), -2);
  EXPECT_FALSE(Exists(tooLong));
  EXPECT_FALSE(Exists(tooLong + "a.txt"));

  WriteAll(tooLong + "a.txt", set);
  LumenvistaCamera other{library.Services()};
  EXPECT_EQ(other.LoadConfiguration(0, tooLong), -2);
  EXPECT_EQ(other.GetFlip(), 0);
  EXPECT_EQ(other.LoadConfiguration(0, longest), 0);
  EXPECT_EQ(other.GetFlip(), 3);
}

// A save that fails half-way (a full disk) leaves both files as they were
// and says so, rather than passing for a save that happened.
TEST_F(ConfigurationTest, InterruptedSaveKeepsTheOldFiles) {
  camera.SetFlip(1);
  EXPECT_EQ(camera.SaveConfiguration(0, Cfg()), HD_OK);
  const auto oldSet = ReadAll(Cfg() + "a.txt");
  const auto oldCurrent = ReadAll(Cfg());
  camera.SetFlip(2);
  sim::ArmFault("file.write");
  EXPECT_EQ(camera.SaveConfiguration(0, Cfg()), HD_E_WRITE);
  sim::DisarmFault("file.write");
  EXPECT_EQ(ReadAll(Cfg() + "a.txt"), oldSet);
  EXPECT_EQ(ReadAll(Cfg()), oldCurrent);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(scratch_.File("cam"))) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2u);  // no temporary left behind
}

// Catches configuration files that cannot be read or written going
// unmentioned: a failed save says only HD_E_WRITE, and a load or a
// current-set read that fails gives the same result as one that found
// nothing to do. The debug output names the file and the system's reason.
TEST_F(ConfigurationTest, FilesThatCannotBeReadOrWrittenGoToTheDebugOutput) {
  using Lines = std::vector<std::string>;
  const std::string gone = scratch_.File("gone/cfg");
  WriteAll(Cfg() + "d.txt", std::vector<uint8_t>(10, 0));
  const std::string p = "debug lumenvista-hd: ";
  const std::string full = "No space left on device";
  const std::string missing = "No such file or directory";
  const std::string current = "the number of the current configuration set (";
  struct Case {
    const char* what;
    const char* fault;  // armed for one take
    std::function<int32_t()> call;
    int32_t result;
    Lines debug;
  };
  const Case cases[] = {
      {"save, disk full",
       "file.write",
       [&] { return camera.SaveConfiguration(1, Cfg()); },
       HD_E_WRITE,
       {p + "could not write configuration set 1 to " + Cfg() + "b.txt: " + full}},
      {"save, no directory",
       "",
       [&] { return camera.SaveConfiguration(2, gone); },
       HD_E_WRITE,
       {p + "could not write " + current + "2) to " + gone + ": " + missing,
        p + "could not write configuration set 2 to " + gone + "c.txt: " + missing}},
      {"load, no set file",
       "",
       [&] { return camera.LoadConfiguration(4, Cfg()); },
       0,
       {p + "configuration set 4 not loaded: cannot read " + Cfg() + "e.txt: " + missing}},
      {"load, short set file",
       "",
       [&] { return camera.LoadConfiguration(3, Cfg()); },
       0,
       {p + "configuration set 3 not loaded: " + Cfg() + "d.txt holds 10 of its 28 bytes"}},
      {"load, disk full",
       "file.write",
       [&] { return camera.LoadConfiguration(0, Cfg()); },
       0,
       {p + "could not write " + current + "0) to " + Cfg() + ": " + full}},
      {"current set, none",
       "",
       [&] { return camera.GetCurrentConfiguration(gone); },
       0,
       {p + "the current configuration set reads as 0: cannot read " + gone + ": " + missing}},
  };
  ASSERT_EQ(library.Bridge().Open(), 1);  // loads send to the sensor
  ASSERT_EQ(camera.SaveConfiguration(0, Cfg()), HD_OK);
  WriteAll(Cfg(), {1, 0, 0, 0});  // so that loading set 0 rewrites it
  for (const Case& c : cases) {
    sim::Log().Clear();
    if (c.fault[0] != '\0') sim::ArmFault(c.fault, 1);
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(Events({"debug"}), c.debug) << c.what;
    sim::ClearFaults();
  }
  // Files that are there and whole are not mentioned.
  sim::Log().Clear();
  EXPECT_EQ(camera.SaveConfiguration(0, Cfg()), HD_OK);
  EXPECT_EQ(camera.LoadConfiguration(0, Cfg()), 0);
  EXPECT_EQ(camera.GetCurrentConfiguration(Cfg()), 0);
  EXPECT_EQ(Events({"debug"}), Lines{});
}

}  // namespace
}  // namespace lv::test
