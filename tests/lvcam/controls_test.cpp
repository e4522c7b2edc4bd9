// lvcam get and lvcam set NAME=VALUE: every control by the one name info
// gives it, the values set keeps, get prints and set takes back, and the
// values refused before anything is changed or saved.
#include <nlohmann/json.hpp>

#include <filesystem>

#include "lvcam_runner.h"

namespace lvcam_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using ControlsTest = LvcamTest;

// A value other than the default for every control configuration sets
// keep, but auto exposure: with it on, exposure and gain are the camera's.
const std::vector<std::pair<std::string, std::string>> kChanges = {
    {"resolution", "1280x720"}, {"exposure", "2.3"},         {"gain", "40"},
    {"ae_target", "3"},         {"gamma_selection", "2"},    {"contrast", "10"},
    {"saturation", "3"},        {"red_gain", "60"},          {"blue_gain", "40"},
    {"flip", "mirrored"},       {"image_format", "png,tif"},
};

Json ParseJson(const ProcessResult& r) {
  const Json j = Json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out;
  return j;
}

// Catches a name that set and get, or get and info, read differently, a
// value set keeps in the wrong place or does not keep, an exposure the
// library's truncation moves to the tenth below, or get printing a value
// in a form set does not take back.
TEST_F(ControlsTest, SetByNameKeepsWhatGetAndInfoShowAndGetPrintsWhatSetTakes) {
  REQUIRE_CAMERA();
  std::vector<std::string> args = {"set", "--save", "3"};
  std::vector<std::string> names = {"get"};
  for (const auto& [key, text] : kChanges) {
    args.push_back(key + "=" + text);
    names.push_back(key);
  }
  const auto set = Lvcam(args);
  ASSERT_EXIT_CODE(set, 0);
  EXPECT_NE(set.out.find("gain=40\n"), std::string::npos) << set.out;
  EXPECT_NE(set.out.find("saved configuration set 3 to " + Config() + "d.txt"), std::string::npos);

  const auto get = Lvcam(names);
  ASSERT_EXIT_CODE(get, 0);
  std::string expected;
  for (const auto& [key, text] : kChanges) expected += key + "=" + text + "\n";
  EXPECT_EQ(get.out, expected);

  names.push_back("--json");
  const Json values = ParseJson(Lvcam(names));
  const Json info = ParseJson(Lvcam({"info", "--json"}));
  ASSERT_TRUE(info.contains("controls")) << info.dump();
  for (const auto& [key, text] : kChanges) {
    EXPECT_EQ(values[key], info["controls"][key]["value"]) << key;
  }
  EXPECT_EQ(values["exposure"], 2.3);
  EXPECT_EQ(values["image_format"], Json::array({"png", "tif"}));

  // get's lines, given to set for another configuration, make the same camera.
  std::vector<std::string> again = {"set", "-c", Path("other/camera")};
  for (const auto& line : Lines(get.out)) again.push_back(line);
  ASSERT_EXIT_CODE(LvcamBare(again), 0);
  names.insert(names.end(), {"-c", Path("other/camera")});
  EXPECT_EQ(ParseJson(LvcamBare(names)), values);

  // Without names, get gives every control in info's order.
  const auto all = Lvcam({"get", "--json"});
  ASSERT_EXIT_CODE(all, 0);
  std::vector<std::string> keys, infoKeys;
  const Json every = ParseJson(all);
  for (const auto& [key, value] : every.items()) keys.push_back(key);
  for (const auto& [key, value] : info["controls"].items()) infoKeys.push_back(key);
  EXPECT_EQ(keys, infoKeys);

  ASSERT_EXIT_CODE(Lvcam({"set", "auto_exposure=on"}), 0);
  EXPECT_EQ(Lvcam({"get", "auto_exposure"}).out, "auto_exposure=on\n");
}

struct Refusal {
  std::vector<std::string> args;
  int exitCode;
  std::string message;
};

// Catches a name or value refused after some of the settings reached the
// camera (the library would save them as lvcam exits), a refusal that
// does not say what is wrong, or one that exits as if the camera failed.
TEST_F(ControlsTest, RefusedNamesAndValuesChangeNothing) {
  REQUIRE_CAMERA();
  ASSERT_EXIT_CODE(Lvcam({"set", "--contrast", "5"}), 0);
  const std::string saved = ReadFile(Config() + "a.txt");
  const Refusal cases[] = {
      {{"set", "shutter=3"}, 2, "no control 'shutter' (the controls: resolution, stream_format, "},
      {{"set", "analog_gain=3"}, 2, "no control 'analog_gain' (it is called gain)"},
      {{"get", "format"}, 2, "no control 'format' (it is called stream_format)"},
      {{"set", "gain"}, 2, "'gain' is not NAME=VALUE (such as gain=40)"},
      {{"set", "=40"}, 2, "'=40' is not NAME=VALUE"},
      {{"set", "gain=40", "contrast=16"}, 2, "contrast: 16 is outside the camera's range 0..15"},
      {{"set", "resolution=1280x720", "gain=129"}, 2, "gain: 129 is outside the camera's range"},
      {{"set", "-r", "1", "--gain", "129"}, 2, "--gain: 129 is outside the camera's range"},
      {{"set", "resolution=1280x720", "flip=sideways"},
       2,
       "flip: 'sideways' is not offered (normal, mirrored, upside down, mirrored and upside down)"},
      {{"set", "image_format=png,gif"},
       2,
       "image_format: 'gif' is not offered (jpg, bmp, png, tif)"},
      {{"set", "contrast=7.5"}, 2, "contrast: the value must be a whole number"},
      {{"set", "exposure=fast"}, 2, "exposure: the value must be a number"},
      {{"set", "monochrome=maybe"}, 2, "monochrome: the value must be true or false"},
      {{"set", "gamma_red=80"}, 2, "gamma_red is not kept in configuration sets; give --gamma"},
      {{"set", "stretch_low=10"}, 2, "give --stretch to lvcam grab"},
      {{"set", "stream_format=mjpg"}, 2, "give --stream-format to lvcam grab"},
  };
  for (const auto& c : cases) {
    const auto r = Lvcam(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.args.back();
  }
  EXPECT_EQ(ReadFile(Config() + "a.txt"), saved);
  EXPECT_EQ(Lvcam({"get", "resolution", "gain", "contrast"}).out,
            "resolution=1920x1080\ngain=20\ncontrast=5\n");
}

// Catches set claiming to keep a setting that no configuration set holds:
// monochrome lives in the camera alone.
TEST_F(ControlsTest, SetSaysWhatNoSetKeeps) {
  REQUIRE_CAMERA();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"set", "monochrome=on"},
        std::vector<std::string>{"set", "--monochrome", "on"}}) {
    const auto r = Lvcam(args);
    EXPECT_EXIT_CODE(r, 0);
    EXPECT_NE(r.err.find("note: configuration sets do not keep monochrome"), std::string::npos)
        << r.err;
  }
  EXPECT_EQ(Lvcam({"set", "-q", "gain=30"}).err, "");
}

}  // namespace
}  // namespace lvcam_test
