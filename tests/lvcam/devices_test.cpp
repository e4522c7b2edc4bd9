// lvcam among several cameras: -d in each of its forms, the cameras
// lvcam list shows, and a choice that names none.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lvcam_runner.h"

namespace lvcam_test {
namespace {

using Json = nlohmann::ordered_json;

class DevicesTest : public LvcamTest {
 protected:
  void SetUp() override {
    LvcamTest::SetUp();
    env_["LUMENVISTA_SIM"] = "devices=3";
  }
  Json JsonOf(const std::vector<std::string>& args) {
    const ProcessResult r = Lvcam(args);
    EXPECT_EXIT_CODE(r, 0);
    return Json::parse(r.out, nullptr, false);
  }
};

// Catches a -d form that is not understood, or one that picks the wrong
// camera: each names the third camera, which info then shows.
TEST_F(DevicesTest, EachFormOfDeviceChoosesThatCamera) {
  REQUIRE_CAMERA();
  const Json devices = JsonOf({"list", "--json"})["devices"];
  ASSERT_EQ(devices.size(), 3u);
  for (size_t i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(devices[i]["chosen"], i == 0) << i;
  }
  const Json third = devices[2];
  for (const std::string& form : {std::string("2"), third["video_node"].get<std::string>(),
                                  std::string("1-3"), third["serial"].get<std::string>()}) {
    SCOPED_TRACE(form);
    const Json info = JsonOf({"info", "--json", "-d", form});
    EXPECT_EQ(info["platform"]["video_node"], third["video_node"]);
    EXPECT_EQ(JsonOf({"list", "--json", "--device", form})["devices"][2]["chosen"], true);
  }
}

// A choice that names no camera stops the command with exit code 3 and
// the cameras there are, whether it comes from -d or the environment.
TEST_F(DevicesTest, AChoiceThatNamesNoCameraSaysWhichThereAre) {
  REQUIRE_CAMERA();
  for (const char* bad : {"3", "LVSIM9", "1-1.4", "-1"}) {
    const ProcessResult r = Lvcam({"get", "exposure", "-d", bad});
    EXPECT_EXIT_CODE(r, 3);
    EXPECT_NE(r.err.find("the cameras attached are 0 "), std::string::npos) << r.err;
  }
  env_["LUMENVISTA_DEVICE"] = "LVSIM9";
  const ProcessResult r = Lvcam({"list"});
  EXPECT_EXIT_CODE(r, 3);
  EXPECT_NE(r.out.find("the chosen camera is not attached"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("LUMENVISTA_DEVICE=LVSIM9 is not attached"), std::string::npos) << r.err;
  const TextTable table = FindTable(r.out, "DEVICE");
  EXPECT_TRUE(table.aligned);
  ASSERT_NE(table.Row("2"), nullptr) << r.out;
  EXPECT_EQ(table.Row("2")->at(4), "1-3");
}

}  // namespace
}  // namespace lvcam_test
