// lvcam list, info, set and load against the camera: what they show, what
// they keep in configuration sets, and the values the camera refuses.
#include <filesystem>
#include <fstream>

#include "lvcam_runner.h"

namespace lvcam_test {
namespace {

namespace fs = std::filesystem;

using SettingsTest = LvcamTest;

// The rows of the info table: setting -> the text from the value column on.
std::map<std::string, std::string> InfoRows(const std::string& table) {
  std::map<std::string, std::string> rows;
  const auto lines = Lines(table);
  if (lines.empty()) return rows;
  const size_t valueColumn = lines[0].find("VALUE");
  for (size_t i = 1; i < lines.size() && valueColumn != std::string::npos; ++i) {
    if (lines[i].size() <= valueColumn) continue;
    rows[lines[i].substr(0, lines[i].find("  "))] = lines[i].substr(valueColumn);
  }
  return rows;
}

// Catches list missing the version texts, the camera's name or its USB
// identity.
TEST_F(SettingsTest, ListShowsVersionAndTheCamera) {
  REQUIRE_CAMERA();
  const auto r = Lvcam({"list"});
  ASSERT_EXIT_CODE(r, 0);
  EXPECT_NE(r.out.find("library  version 1.0.0.1, date "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 camera found"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0  Lumenvista HD  USB eb1a:7585  release 7.22"), std::string::npos)
      << r.out;
}

// Catches a setting missing from the table, a value or range read from
// the wrong query, or columns that do not line up.
TEST_F(SettingsTest, InfoTableShowsEverySettingAligned) {
  REQUIRE_CAMERA();
  const auto r = Lvcam({"info"});
  ASSERT_EXIT_CODE(r, 0);
  const auto lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  const size_t valueColumn = lines[0].find("VALUE");
  const size_t rangeColumn = lines[0].find("RANGE");
  ASSERT_NE(valueColumn, std::string::npos);
  ASSERT_NE(rangeColumn, std::string::npos);
  for (size_t i = 1; i < lines.size(); ++i) {
    ASSERT_GT(lines[i].size(), valueColumn) << lines[i];
    EXPECT_NE(lines[i][valueColumn], ' ') << "value out of column: " << lines[i];
    EXPECT_EQ(lines[i][valueColumn - 1], ' ') << lines[i];
    if (lines[i].size() > rangeColumn) {
      EXPECT_NE(lines[i][rangeColumn], ' ') << "range out of column: " << lines[i];
      EXPECT_EQ(lines[i][rangeColumn - 1], ' ') << lines[i];
    }
  }
  auto rows = InfoRows(r.out);
  const std::pair<const char*, const char*> expected[] = {
      {"resolution", "0 (1920x1080)"},
      {"exposure", "2.0 ms"},
      {"analog gain", "20"},
      {"auto exposure", "off"},
      {"auto-exposure target", "12"},
      {"gamma selection", ""},
      {"gamma blue", "100 %"},
      {"gamma green", "100 %"},
      {"gamma red", "100 %"},
      {"contrast", "8"},
      {"saturation", "6"},
      {"channel gains", "50, 50, 50"},
      {"flip", "0 (row order reversed)"},
      {"region of interest", "off"},
      {"stretch blue", "0..255"},
      {"stretch green", "0..255"},
      {"stretch red", "0..255"},
      {"image format", "8 (jpg)"},
      {"flat field", "off"},
      {"white balance", "idle"},
  };
  for (const auto& [setting, value] : expected) {
    ASSERT_TRUE(rows.count(setting)) << setting << " missing from\n" << r.out;
    EXPECT_EQ(rows[setting].rfind(value, 0), 0u) << setting << ": " << rows[setting];
  }
  EXPECT_NE(rows["exposure"].find("0.0..33.2 ms, step 0.1"), std::string::npos);
  EXPECT_NE(rows["analog gain"].find("0..128, step 1"), std::string::npos);
  EXPECT_NE(rows["gamma red"].find("20..150 %, step 1"), std::string::npos);
  EXPECT_NE(rows["contrast"].find("0..15, step 1"), std::string::npos);
  EXPECT_NE(rows["resolution"].find("0 1920x1080, 1 1280x720"), std::string::npos);
}

// Catches JSON that does not parse, or values and ranges that differ from
// the camera's.
TEST_F(SettingsTest, InfoJsonParsesWithTheCamerasValues) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  const auto info = Lvcam({"info", "--json"});
  ASSERT_EXIT_CODE(info, 0);
  { std::ofstream(Path("info.json")) << info.out; }
  const auto check = Python(R"(
import json, sys
d = json.load(open(sys.argv[1]))
assert d["camera"]["name"] == "Lumenvista HD", d["camera"]
assert (d["camera"]["vendor"], d["camera"]["product"], d["camera"]["release"]) == (0xEB1A, 0x7585, 0x0722)
assert [(r["width"], r["height"], r["name"]) for r in d["resolution"]["table"]] == \
    [(1920, 1080, "1920X1080"), (1280, 720, "1280X720")], d["resolution"]
assert d["resolution"]["index"] == 0
assert (d["exposure"]["ms"], d["exposure"]["min"], d["exposure"]["max"], d["exposure"]["step"]) == (2, 0, 33.2, 0.1), d["exposure"]
assert (d["analog_gain"]["value"], d["analog_gain"]["min"], d["analog_gain"]["max"]) == (20, 0, 128)
assert d["auto_exposure"]["on"] is False
assert d["ae_target"]["value"] == 12 and d["ae_target"]["range"] is None and d["ae_target"]["range_result"] == -4
assert [(g["channel"], g["percent"], g["min"], g["max"]) for g in d["gamma"]] == \
    [("blue", 100, 20, 150), ("green", 100, 20, 150), ("red", 100, 20, 150)]
assert [(s["automatic"], s["low"], s["high"]) for s in d["stretch"]] == [(False, 0, 255)] * 3
assert d["contrast"]["value"] == 8 and d["contrast"]["max"] == 15
assert d["saturation"]["value"] == 6
assert d["channel_gain"]["values"] == [50, 50, 50] and d["channel_gain"]["max"] == 99
assert d["flip"] == {"mode": 0, "mirror": False, "keep_row_order": False}
assert d["roi"]["enabled"] is False
assert d["image_format"] == {"bits": 8, "formats": ["jpg"]}
assert d["flat_field"]["enabled"] is False
assert d["white_balance"]["running"] is False
assert d["color_enhancement"]["result"] == -4
assert d["configuration"]["current_set"] == 0
assert 0 <= d["gamma_selection"]["value"] <= 2
print("ok")
)",
                            {Path("info.json")}, false);
  EXPECT_EXIT_CODE(check, 0);
  EXPECT_EQ(check.out, "ok\n");
}

// Catches settings that do not reach the saved set, an exposure the
// library's single-precision truncation turns into the tenth below (2.3
// must stay 2.3 ms), or a set that load does not bring back.
TEST_F(SettingsTest, SetSavesAndLoadRestores) {
  REQUIRE_CAMERA();
  REQUIRE_PYTHON();
  const auto first = Lvcam({"set", "--exposure", "2.3", "--gain", "40", "--contrast", "10",
                            "--saturation", "3", "--channel-gain", "60,50,40", "--flip", "3",
                            "--image-format", "png,tif", "--gamma-selection", "2", "--save", "2"});
  ASSERT_EXIT_CODE(first, 0);
  const std::string setFile = Config() + "c.txt";
  EXPECT_NE(first.out.find("saved configuration set 2 to " + setFile), std::string::npos)
      << first.out;
  const std::string bytes = ReadFile(setFile);
  ASSERT_EQ(bytes.size(), 28u);
  EXPECT_EQ(bytes[4], 2);                          // gamma selection
  EXPECT_EQ(bytes[5], 10);                         // contrast
  EXPECT_EQ(bytes[7], 3);                          // saturation
  EXPECT_EQ(bytes[8], 60);                         // channel gain 1
  EXPECT_EQ(bytes[10], 40);                        // channel gain 3
  EXPECT_EQ(bytes[11], 3);                         // flip
  EXPECT_EQ(static_cast<uint8_t>(bytes[14]), 23);  // exposure in tenths
  EXPECT_EQ(bytes[24], 6);                         // png and tif
  EXPECT_EQ(bytes[26], 40);                        // analog gain

  ASSERT_EXIT_CODE(Lvcam({"set", "--contrast", "4", "--exposure", "12.5", "--save", "0"}), 0);
  const auto load = Lvcam({"load", "2"});
  ASSERT_EXIT_CODE(load, 0);
  EXPECT_NE(load.out.find("exposure 2.3 ms, analog gain 40"), std::string::npos) << load.out;
  const auto info = Lvcam({"info", "--json"});
  ASSERT_EXIT_CODE(info, 0);
  std::ofstream(Path("info.json")) << info.out;
  const auto check = Python(R"(
import json, sys
d = json.load(open(sys.argv[1]))
got = (d["configuration"]["current_set"], d["contrast"]["value"], d["exposure"]["ms"],
       d["analog_gain"]["value"], d["channel_gain"]["values"], d["flip"]["mode"],
       d["image_format"]["bits"], d["saturation"]["value"], d["gamma_selection"]["value"])
assert got == (2, 10, 2.3, 40, [60, 50, 40], 3, 6, 3, 2), got
print("ok")
)",
                            {Path("info.json")}, false);
  EXPECT_EXIT_CODE(check, 0);
}

// Catches set writing into the wrong set without --save: the library keeps
// the settings in the current set when lvcam exits.
TEST_F(SettingsTest, SetWithoutSaveKeepsTheCurrentSet) {
  REQUIRE_CAMERA();
  ASSERT_EXIT_CODE(Lvcam({"set", "--contrast", "5", "--save", "4"}), 0);
  const auto r = Lvcam({"set", "--contrast", "7"});
  ASSERT_EXIT_CODE(r, 0);
  EXPECT_NE(r.out.find("saved configuration set 4 to " + Config() + "e.txt"), std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(Config() + "e.txt")[5], 7);
}

// Catches the region of interest not being kept, the camera's rounding of
// the rectangle going unreported, or a resolution given as WxH not found.
TEST_F(SettingsTest, SetKeepsRoundedRegionAndResolutionBySize) {
  REQUIRE_CAMERA();
  const auto roi = Lvcam({"set", "--roi", "3,5,101,51"});
  ASSERT_EXIT_CODE(roi, 0);
  EXPECT_NE(roi.err.find("region of interest adjusted to 0,4,100,50"), std::string::npos)
      << roi.err;
  auto rows = InfoRows(Lvcam({"info"}).out);
  EXPECT_EQ(rows["region of interest"].rfind("on (0,4 100x50)", 0), 0u)
      << rows["region of interest"];

  // The library loads a set of another resolution than 0 with the region
  // switched off; set says so rather than pretending it was kept.
  const auto size = Lvcam({"set", "--resolution", "1280x720", "--roi", "0,0,640,480"});
  ASSERT_EXIT_CODE(size, 0);
  EXPECT_NE(size.err.find("switches the region of interest off"), std::string::npos) << size.err;
  rows = InfoRows(Lvcam({"info"}).out);
  EXPECT_EQ(rows["resolution"].rfind("1 (1280x720)", 0), 0u) << rows["resolution"];
}

struct Refused {
  std::vector<std::string> args;
  std::string message;
};

// Catches values outside the camera's ranges being sent (the library
// would store some unchecked) or reported as success.
TEST_F(SettingsTest, ValuesOutsideTheCamerasRangesAreRefused) {
  REQUIRE_CAMERA();
  const Refused cases[] = {
      {{"--contrast", "16"}, "--contrast: 16 is outside the camera's range 0..15"},
      {{"--saturation", "-1"}, "--saturation: -1 is outside the camera's range 0..15"},
      {{"--gain", "129"}, "--gain: 129 is outside the camera's range 0..128"},
      {{"--exposure", "40"}, "--exposure: 40.0 ms is outside the camera's range 0.0..33.2 ms"},
      {{"--gamma-selection", "3"}, "--gamma-selection: 3 is outside the camera's range 0..2"},
      {{"--channel-gain", "50,60,50"}, "the second gain is fixed at 50"},
      {{"--channel-gain", "100,50,50"}, "--channel-gain: 100 is outside the camera's range 0..99"},
      {{"--ae-target", "16"}, "--ae-target: 16 is outside 0..15"},
      {{"--resolution", "2"}, "no resolution 2 (the camera has 0 1920x1080, 1 1280x720)"},
      {{"--resolution", "640x480"}, "the camera has no 640x480 mode"},
      {{"--roi", "1920,0,8,8"}, "the origin 1920,0 lies outside the 1920x1080 frame"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = Lvcam(args);
    EXPECT_EQ(r.exitCode, 2) << c.args[0] << " " << c.args[1] << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Nothing of the refused values reached the stored set.
  auto rows = InfoRows(Lvcam({"info"}).out);
  EXPECT_EQ(rows["analog gain"].rfind("20 ", 0), 0u) << rows["analog gain"];
  EXPECT_EQ(rows["contrast"].rfind("8 ", 0), 0u) << rows["contrast"];
  EXPECT_EQ(rows["resolution"].rfind("0 (1920x1080)", 0), 0u) << rows["resolution"];
}

// Catches load of a set that was never saved passing silently (the
// library itself ignores it).
TEST_F(SettingsTest, LoadOfAnUnsavedSetFails) {
  REQUIRE_CAMERA();
  const auto r = Lvcam({"load", "7"});
  EXPECT_EXIT_CODE(r, 1);
  EXPECT_NE(r.err.find("configuration set 7 has not been saved (no " + Config() + "h.txt)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(Config() + "h.txt"));
}

}  // namespace
}  // namespace lvcam_test
