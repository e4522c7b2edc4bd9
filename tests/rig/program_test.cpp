// lvusbcam as a process, and the frames its camera model makes: what a
// user of the program and a host of the device see before any kernel is
// involved.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "camera_model.h"
#include "sim/devices/mjpg_encoder.h"
#include "usb_camera.h"

namespace lv::usbcam {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string output;
};

// Runs lvusbcam with LUMENVISTA_SIM=`settings` and these arguments.
ProgramRun Program(const std::string& settings, const std::vector<std::string>& args,
                   const fs::path& scratch) {
  const fs::path out = scratch / "out.txt";
  std::string command = "LUMENVISTA_SIM='" + settings + "' '" LVUSBCAM_PATH "'";
  for (const auto& a : args) command += " '" + a + "'";
  command += " >'" + out.string() + "' 2>&1";
  ProgramRun r;
  const int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  r.output = text.str();
  return r;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "lvusbcam-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override { fs::remove_all(scratch_); }
  fs::path scratch_;
};

// Catches a rig that runs with settings it cannot honour, or that cannot
// say why it did not start: bad settings and a missing controller end it
// with their exit codes and a message.
TEST_F(ProgramTest, RefusesWhatItCannotDo) {
  ProgramRun r = Program("format=uyvy", {}, scratch_);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("format 'uyvy' is not offered over USB"), std::string::npos) << r.output;
  r = Program("", {"--port", "x"}, scratch_);
  EXPECT_EQ(r.status, 2);
  r = Program("", {"--vhci", (scratch_ / "none").string()}, scratch_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("no free high-speed port"), std::string::npos) << r.output;
}

// Catches an attach the controller would refuse: the program picks the
// free high-speed port of the status listing and writes "<port> <socket>
// <devid> 3" (high speed) to attach. With no kernel behind the socket the
// wire closes at once and the program ends normally.
TEST_F(ProgramTest, AttachesToTheFirstFreeHighSpeedPort) {
  std::ofstream(scratch_ / "status") << "hub port sta spd dev      sockfd local_busid\n"
                                        "hs  0000 006 003 00010002 000003 1-1\n"
                                        "hs  0001 004 000 00000000 000000 0-0\n";
  std::ofstream(scratch_ / "attach").close();
  const ProgramRun r = Program("", {"--vhci", scratch_.string()}, scratch_);
  EXPECT_EQ(r.status, 0) << r.output;
  std::ifstream attach(scratch_ / "attach");
  int port = -1, fd = -1, speed = -1;
  unsigned devid = 0;
  attach >> port >> fd >> devid >> speed;
  EXPECT_EQ(port, 1);
  EXPECT_GT(fd, 2);
  EXPECT_EQ(devid, (1u << 16) | 2u);
  EXPECT_EQ(speed, 3);
  EXPECT_NE(r.output.find("attached eb1a:7585"), std::string::npos) << r.output;
}

// Catches frames that are not the scene or damage on the wrong frames:
// YUY2 frames are the scene's rows, MJPG frames the simulated camera's
// encoding of it; short=3 halves every third frame, corrupt=2 damages
// every second MJPG frame as the simulated camera does.
TEST(CameraModelTest, FramesAndTheirDamageFollowTheSettings) {
  RigSettings settings;
  ASSERT_TRUE(ParseRigSettings("short=3,corrupt=2", &settings, nullptr));
  PrepareWorld(settings, false);
  CameraModel camera(settings);
  const char* expected[] = {"", "cut", "short", "bits", "", "short"};
  for (uint32_t number = 1; number <= 6; ++number) {
    SCOPED_TRACE(number);
    CameraFrame frame;
    camera.Render(number, camera.SensorNow(), StreamFormat::kMjpg, 1280, 720, &frame);
    EXPECT_EQ(frame.number, number);
    EXPECT_EQ(frame.damage, expected[number - 1]);
    sim::Scene scene;
    scene.Prepare(number, 1280, 720, sim::SensorState{});
    sim::MjpgEncoder encoder;
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(encoder.Encode(scene, sim::MjpgSettings{}, &jpeg));
    (void)sim::DamageEveryNth(number, 2, &jpeg);
    if (number % 3 == 0) jpeg.resize(jpeg.size() / 2);
    EXPECT_TRUE(frame.bytes == jpeg);

    camera.Render(number, camera.SensorNow(), StreamFormat::kYuy2, 1280, 720, &frame);
    std::vector<uint8_t> row, yuy2(1280 * 720 * 2);
    sim::WriteYuv422(scene, false, &row, yuy2.data());
    if (number % 3 == 0) yuy2.resize(yuy2.size() / 2);
    EXPECT_TRUE(frame.bytes == yuy2);
  }
}

}  // namespace
}  // namespace lv::usbcam
