// Failures the exported functions keep from their callers, seen from the
// application's side: each one named in the debug output, and every
// result, and what reached the camera and the disk, the same whether the
// debug output is read or not.
#include <gtest/gtest.h>
#include <lumenvista/hdcam.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "sim/bridge_world.h"
#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

constexpr const char* kName = "Lumenvista HD";
using Lines = std::vector<std::string>;

struct Outcome {
  std::vector<int32_t> results;  // of the exported functions, in order
  std::vector<int32_t> state;    // what the camera and the disk were left with
  Lines debug;
};

struct Case {
  const char* what;
  const char* fault;  // armed for every take once the camera is set up
  bool streams;       // the camera streams before the fault is armed
  // Calls the exported functions under test; `dir` is the run's own.
  std::function<Outcome(const std::string& dir)> call;
  std::function<Lines(const std::string& dir)> debug;
};

class FailureReportsTest : public SimWorldTest {
 protected:
  // One case in a world of its own, with the debug output read or not.
  Outcome Play(const Case& c, bool read, int number) {
    sim::WorldOptions options;
    options.eventLog = read;
    ResetLibraryAndWorld({}, options);
    const std::string dir = scratch_.File("run" + std::to_string(number));
    std::filesystem::create_directories(dir);
    EXPECT_EQ(HdInitDevice((dir + "/cfg").c_str()), 0);
    if (c.streams) {
      EXPECT_EQ(HdResumeDevice(kName), 0);
      EXPECT_EQ(sim::DeliverFrames(1), 1);
    }
    EXPECT_EQ(platform::DebugEnabled(test::TheLibrary().Platform()), read);
    sim::Log().Clear();
    if (c.fault[0] != '\0') sim::ArmFault(c.fault);
    Outcome run = c.call(dir);
    sim::ClearFaults();
    run.debug = Events({"debug lumenvista-hd"});
    return run;
  }
};

std::vector<uint8_t> g_raw, g_image;

int32_t GrabAndDecode() {
  const auto size = static_cast<size_t>(HdRecvMemSize(kName));
  g_raw.assign(size, 0);
  g_image.assign(size, 0);
  if (sim::DeliverFrames(1) != 1) return -100;
  const int32_t got = HdGetRawData(g_raw.data(), static_cast<int32_t>(size), kName);
  return got != 0 ? got : HdDecodeRaw2Image(g_raw.data(), g_image.data(), kName);
}

// Catches a failure the library swallows leaving no trace, and a report
// that changes what the library does: the results of the functions, the
// sensor's registers and the files are the same with the debug output read
// and unread, and the report names what failed and why.
TEST_F(FailureReportsTest, SwallowedFailuresAreNamedAndChangeNothing) {
  const std::string p = "debug lumenvista-hd: ";
  const std::string hidFailed = "the hid channel failed the request";
  const Case cases[] = {
      {"a sensor write the sensor does not acknowledge", "i2c.nack", false,
       [](const std::string&) {
         HdSetContrast(3, kName);
         return Outcome{{HdGetContrast(kName)}, {sim::SensorRegister(0x43)}, {}};
       },
       [&](const std::string&) {
         return Lines{p + "sensor register 0x43 write of 0x03 failed: " + hidFailed +
                      ": the bridge reported the I2C transfer as failed"};
       }},
      {"a device request that fails", "hid.set", false,
       [](const std::string&) {
         const int32_t set = HdSetExposure(12.5f, kName);
         return Outcome{{set, static_cast<int32_t>(HdGetExposure(kName) * 10)},
                        {sim::SensorRegister(0x0C), sim::SensorRegister(0x0D)},
                        {}};
       },
       [&](const std::string&) {
         const std::string mode =
             " (the I2C mode switch before it failed too: bridge register 0x06 read: " + hidFailed +
             ")";
         return Lines{p + "sensor register 0x0c write of 0x00 failed: " + hidFailed + mode,
                      p + "sensor register 0x0d write of 0x7d failed: " + hidFailed + mode};
       }},
      {"a configuration file that cannot be written", "file.write", false,
       [](const std::string& dir) {
         return Outcome{{HdSaveConfiguration(1, kName), HdGetCurrentConfiguration(kName)},
                        {std::filesystem::exists(dir + "/cfgb.txt")},
                        {}};
       },
       [&](const std::string& dir) {
         const std::string full = ": No space left on device";
         return Lines{p + "could not write the number of the current configuration set (1) to " +
                          dir + "/cfg" + full,
                      p + "could not write configuration set 1 to " + dir + "/cfgb.txt" + full,
                      p + "the current configuration set reads as 0: cannot read " + dir +
                          "/cfg: No such file or directory"};
       }},
      {"a step of the video graph that fails", "builder.render capture", true,
       [](const std::string&) {
         const int32_t set = HdSetResolution(1, kName);
         return Outcome{{set, HdGetResolution(kName), GrabAndDecode()}, {}, {}};
       },
       [&](const std::string&) {
         return Lines{p + "video graph: connecting the capture filter to the grabber failed: "
                          "0x80004005",
                      p + "video graph: finding the renderer's window failed: 0x80004002"};
       }},
      {"a still that cannot be written", "", true,
       [](const std::string& dir) {
         HdSetImageFormat(HD_FORMAT_BMP, kName);
         const int32_t armed = HdSaveImage((dir + "/missing/still").c_str(), 0, kName);
         return Outcome{{armed, GrabAndDecode()}, {std::filesystem::exists(dir + "/missing")}, {}};
       },
       [&](const std::string& dir) {
         return Lines{p + "could not save " + dir +
                      "/missing/still.bmp: cannot create the file: No such file or directory"};
       }},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int readRun = ++number;
    const Outcome read = Play(c, true, readRun);
    const Outcome unread = Play(c, false, ++number);
    EXPECT_EQ(read.debug, c.debug(scratch_.File("run" + std::to_string(readRun))));
    EXPECT_TRUE(unread.debug.empty());
    EXPECT_EQ(read.results, unread.results);
    EXPECT_EQ(read.state, unread.state);
  }
  ResetLibraryAndWorld();
}

}  // namespace
}  // namespace lv::test
