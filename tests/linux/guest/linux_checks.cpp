// The Linux platform against the kernel's own drivers, run inside the USB
// rig's qemu guest (scripts/guest-test.sh) with LUMENVISTA_PLATFORM=linux:
// the library, through its public functions only, finds lvusbcam on
// uvcvideo and hidraw, streams and grabs it in every format and size,
// reaches its sensor over each control channel it offers, loads
// configuration sets into it, and survives its unplugging. lvcam runs
// against it too, also as a user other than the one who used it first.
// Each test starts its own lvusbcam with the settings it needs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "guest_library.h"
#include "guest_support.h"

namespace linuxguest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEnumerateSeconds = 60;
constexpr int kFrameSeconds = 30;

// A running rig whose nodes are there: the capture node, and the hidraw
// node when the rig has a HID interface.
struct Camera {
  explicit Camera(const std::string& settings, bool hid = true) : rig(settings) {
    node = rig::WaitForCaptureNode(kEnumerateSeconds);
    if (hid) hidraw = rig::WaitForHidraw(kEnumerateSeconds);
  }
  bool Ready(bool hid = true) const { return !node.empty() && (!hid || !hidraw.empty()); }

  rig::Rig rig;
  std::string node;
  std::string hidraw;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string Hex2(int32_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(value) & 0xFF);
  return text;
}

// Grabs until `done` says so, at most `count` frames; the last one.
bool GrabUntil(int count, const std::function<bool(const Grabbed&)>& done, Grabbed* last) {
  for (int i = 0; i < count; ++i) {
    if (!Grab(last, kFrameSeconds)) return false;
    if (done(*last)) return true;
  }
  return false;
}

// Catches a platform that finds no camera, the wrong nodes, or another
// control channel than the library's order gives (HID first, then the
// extension unit): for each set of interfaces the rig offers, the camera
// is found under its name on its capture node, the channel found is the
// first the rig has, and a setting made through the library reaches the
// sensor over exactly that channel's wire.
TEST(Discovery, EachChannelTheRigOffersIsFoundAndCarriesSettings) {
  struct Case {
    const char* settings;
    bool hid;
    const char* channel;
    const char* wire;  // the rig's log lines of that channel
    bool unit;         // the function has the extension unit
  };
  const Case cases[] = {{"", true, "hid", "hid.set", true},
                        {"channel=hid", true, "hid", "hid.set", false},
                        {"channel=xu", false, "xu", "xu.set", true},
                        {"channel=none", false, "none", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Camera camera(c.settings, c.hid);
    ASSERT_TRUE(camera.Ready(c.hid)) << "the rig's nodes did not appear";
    Library library;
    ASSERT_EQ(HdDeviceCount(), 1);
    EXPECT_STREQ(HdDeviceName(0), kCamera);
    EXPECT_EQ(HdDeviceVendor(kCamera), 0xEB1A);
    EXPECT_EQ(HdDeviceProduct(kCamera), 0x7585);
    const LvPlatformInfo info = Platform();
    EXPECT_STREQ(info.kind, "linux");
    EXPECT_EQ(info.videoNode, camera.node);
    // The node of the first channel in the library's order.
    EXPECT_EQ(info.controlNode, c.hid ? camera.hidraw : c.unit ? camera.node : "");
    EXPECT_STRNE(info.usbPath, "");
    EXPECT_STREQ(info.channel, c.channel);
    EXPECT_EQ(std::string(info.detail).find("no extension unit") == std::string::npos, c.unit)
        << info.detail;
    EXPECT_EQ(info.streamError, 0);

    const int32_t contrast = OtherContrast(13);
    HdSetContrast(contrast, kCamera);
    const std::vector<std::string> log = camera.rig.LogLines();
    const auto written = Lines(log, "sensor.write 43 " + Hex2(contrast));
    if (c.wire[0] == '\0') {
      EXPECT_TRUE(Lines(log, "sensor.write").empty()) << "a setting without a channel:\n"
                                                      << Joined(log);
      continue;
    }
    EXPECT_EQ(written.size(), 1u) << Joined(log);
    EXPECT_FALSE(Lines(log, c.wire).empty()) << Joined(log);
    const char* other = std::string(c.wire) == "hid.set" ? "xu.set" : "hid.set";
    EXPECT_TRUE(Lines(log, other).empty()) << "both channels carried requests:\n" << Joined(log);
  }
}

// Catches frames that do not reach the application whole, in the wrong
// format, or at the wrong size: with the rig's format YUY2 and MJPG, both
// resolutions stream through the library, each grabbed frame carries the
// scene's signature in every row, the frame numbers rise, and the rig
// streams in the format the library asked for.
TEST(Streaming, EveryFormatAndResolutionArrivesWhole) {
  for (const char* format : {"yuy2", "mjpg"}) {
    SCOPED_TRACE(format);
    Camera camera(std::string("format=") + format);
    ASSERT_TRUE(camera.Ready());
    Library library;
    ASSERT_EQ(HdResumeDevice(kCamera), HD_OK);
    for (int32_t index : {1, 0}) {
      SCOPED_TRACE(index);
      ASSERT_EQ(HdSetResolution(index, kCamera), HD_OK);
      const int width = HdGetResWidth(index, kCamera);
      const int height = HdGetResHeight(index, kCamera);
      int32_t last = -1;
      for (int i = 0; i < 3; ++i) {
        Grabbed frame;
        ASSERT_TRUE(Grab(&frame, kFrameSeconds)) << "no frame";
        // The first frames after a resolution change may be of the old size.
        if (frame.width != width) {
          --i;
          continue;
        }
        EXPECT_EQ(frame.height, height);
        ASSERT_GT(frame.signature, 0) << "frame " << i << " is torn or not the scene";
        EXPECT_GT(frame.signature, last) << "frames out of order";
        last = frame.signature;
      }
      const std::string commit = std::string("uvc.commit ") + (format[0] == 'y' ? "YUY2" : "MJPG") +
                                 " " + std::to_string(width) + "x" + std::to_string(height);
      EXPECT_FALSE(Lines(camera.rig.LogLines(), commit).empty())
          << "no stream " << commit << ":\n"
          << Joined(Lines(camera.rig.LogLines(), "uvc."));
    }
    EXPECT_EQ(HdSuspendDevice(kCamera), HD_OK);
    EXPECT_TRUE(Lines(camera.rig.LogLines(), "uvc.stop").size() >= 1);
  }
}

// Catches an extension that reports other formats than the driver lists,
// a format choice that does not reach the stream, or frames without the
// driver's numbers and times: the rig's four modes with their interval,
// MJPG chosen through LvSetStreamFormat streams as MJPG, and grabbed frames
// carry rising sequence numbers and monotonic time stamps.
TEST(Extension, FormatsAndFrameFactsComeFromTheDriver) {
  Camera camera("fps=12");
  ASSERT_TRUE(camera.Ready());
  Library library;
  ASSERT_EQ(LvGetFormatCount(kCamera), 4);
  for (int32_t i = 0; i < 4; ++i) {
    LvStreamFormat f{};
    ASSERT_EQ(LvGetFormat(i, &f, kCamera), HD_OK);
    EXPECT_EQ(f.fourcc, i < 2 ? LV_FOURCC_YUY2 : LV_FOURCC_MJPG) << i;
    EXPECT_EQ(f.width, i % 2 == 0 ? 1920 : 1280) << i;
    ASSERT_EQ(f.intervalCount, 1) << i;
    EXPECT_EQ(f.intervals[0], 833333) << i;  // 1/12 s
  }
  ASSERT_EQ(LvSetStreamFormat(LV_FOURCC_MJPG, 0, kCamera), HD_OK);
  EXPECT_EQ(LvSetStreamFormat(LV_FOURCC_MJPG, 333333, kCamera), HD_E_ARGUMENT)
      << "an interval the driver does not offer";
  ASSERT_EQ(HdResumeDevice(kCamera), HD_OK);
  ASSERT_EQ(HdSetResolution(1, kCamera), HD_OK);
  const int32_t size = HdRecvMemSize(kCamera);
  std::vector<uint8_t> block(static_cast<size_t>(size));
  LvFrameInfo previous{};
  for (int i = 0; i < 4; ++i) {
    LvFrameInfo info{};
    ASSERT_EQ(LvWaitFrame(block.data(), size, kFrameSeconds * 1000, &info, kCamera), HD_OK);
    EXPECT_EQ(info.fourcc, static_cast<uint32_t>(LV_FOURCC_MJPG));
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    EXPECT_GT(info.timestampNs, 0);
    EXPECT_LE(info.timestampNs, static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
    if (i > 0) {
      EXPECT_GT(info.sequence, previous.sequence);
      EXPECT_GT(info.timestampNs, previous.timestampNs);
    }
    previous = info;
  }
  EXPECT_FALSE(Lines(camera.rig.LogLines(), "uvc.commit MJPG 1280x720").empty())
      << Joined(Lines(camera.rig.LogLines(), "uvc."));
}

// Catches settings that do not reach the sensor or do not change the
// picture: exposure, analog gain, contrast and monochrome set through the
// library are written to the sensor's registers (the rig's log), and the
// frames made after the write show them.
TEST(Controls, ExposureGainContrastAndMonochromeReachThePicture) {
  Camera camera("");
  ASSERT_TRUE(camera.Ready());
  Library library;
  HdSetAutoExposure(0, kCamera);
  ASSERT_EQ(HdResumeDevice(kCamera), HD_OK);
  ASSERT_EQ(HdSetResolution(1, kCamera), HD_OK);  // 1280 x 720, the quicker
  Grabbed frame;
  ASSERT_TRUE(Grab(&frame, kFrameSeconds));

  const auto settled = [&](const std::function<bool(const Grabbed&)>& shows) {
    return GrabUntil(12, shows, &frame);
  };
  // Exposure: from 2.0 ms (with the gain at its power-on value the scene's
  // own levels) to 1.0 ms halves the light, to 4.0 ms doubles it.
  HdSetAnaloggain(20, kCamera);
  HdSetExposure(2.0f, kCamera);
  // Frames made before a write may still wait in the driver's buffers.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(Grab(&frame, kFrameSeconds));
  const double unity = Mean(frame);
  HdSetExposure(1.0f, kCamera);
  EXPECT_TRUE(settled([&](const Grabbed& f) { return Mean(f) < unity * 0.7; }))
      << "the picture did not darken: " << unity << " -> " << Mean(frame);
  HdSetExposure(4.0f, kCamera);
  EXPECT_TRUE(settled([&](const Grabbed& f) { return Mean(f) > unity * 1.4; }))
      << "the picture did not brighten: " << unity << " -> " << Mean(frame);
  std::vector<std::string> log = camera.rig.LogLines();
  EXPECT_FALSE(Lines(log, "sensor.write 0d 0a").empty()) << "exposure 1.0 ms not written";
  EXPECT_FALSE(Lines(log, "sensor.write 0d 28").empty()) << "exposure 4.0 ms not written";

  // Analog gain: half of it halves the light.
  HdSetExposure(2.0f, kCamera);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(Grab(&frame, kFrameSeconds));
  const double before = Mean(frame);
  HdSetAnaloggain(10, kCamera);
  EXPECT_TRUE(settled([&](const Grabbed& f) { return Mean(f) < before * 0.7; }))
      << "the gain did not darken the picture: " << before << " -> " << Mean(frame);
  EXPECT_FALSE(Lines(camera.rig.LogLines(), "sensor.write 0f 0a").empty());
  HdSetAnaloggain(20, kCamera);

  // Contrast: from 2 to 15 (its top) the picture spreads out.
  HdSetContrast(2, kCamera);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(Grab(&frame, kFrameSeconds));
  const double flat = Spread(frame);
  HdSetContrast(15, kCamera);
  EXPECT_TRUE(settled([&](const Grabbed& f) { return Spread(f) > flat * 2; }))
      << "contrast did not spread the picture: " << flat << " -> " << Spread(frame);
  EXPECT_FALSE(Lines(camera.rig.LogLines(), "sensor.write 43 0f").empty());

  // Monochrome: grey from the first frame made after the write on, and
  // the register reads back through the channel.
  EXPECT_FALSE(Grey(frame));
  HdSetMonochrome(1, kCamera);
  EXPECT_TRUE(settled([](const Grabbed& f) { return Grey(f); })) << "no grey frame";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Grab(&frame, kFrameSeconds));
    EXPECT_TRUE(Grey(frame)) << "a later frame lost monochrome";
  }
  uint8_t on = 0;
  EXPECT_EQ(HdGetMonochrome(&on, kCamera), HD_OK);
  EXPECT_EQ(on, 1);
  EXPECT_FALSE(Lines(camera.rig.LogLines(), "sensor.write 01 01").empty());
}

// Catches configuration sets that stay on disk: loading a stored set
// writes its settings into the camera's registers.
TEST(Configuration, ALoadedSetReachesTheDevice) {
  Camera camera("");
  ASSERT_TRUE(camera.Ready());
  Library library;
  HdSetContrast(5, kCamera);
  HdSetExposure(3.3f, kCamera);
  ASSERT_EQ(HdSaveConfiguration(4, kCamera), HD_OK);
  HdSetContrast(11, kCamera);
  HdSetExposure(1.2f, kCamera);
  const size_t before = camera.rig.LogLines().size();
  ASSERT_EQ(HdLoadConfiguration(4, kCamera), HD_OK);
  std::vector<std::string> log = camera.rig.LogLines();
  log.erase(log.begin(), log.begin() + static_cast<long>(std::min(before, log.size())));
  EXPECT_FALSE(Lines(log, "sensor.write 43 05").empty()) << Joined(Lines(log, "sensor."));
  // 3.3 ms is 32 tenths as the library truncates it (0x20).
  EXPECT_FALSE(Lines(log, "sensor.write 0d 20").empty()) << Joined(Lines(log, "sensor."));
  EXPECT_EQ(HdGetContrast(kCamera), 5);
}

// Catches a stream that hangs or a library that cannot start again when
// the camera goes away: unplugging the rig while it streams is seen
// (ENODEV) within seconds, nothing the application calls then blocks,
// and after the camera is plugged in again a new HdInitDevice finds it,
// streams it and reaches its sensor.
TEST(Unplug, WhileStreamingThenPluggedInAgain) {
  ScratchDirectory scratch;
  const std::string config = scratch.Path() + "/camera";
  {
    Camera camera("");
    ASSERT_TRUE(camera.Ready());
    HdInitDevice(config.c_str());
    ASSERT_EQ(HdDeviceCount(), 1);
    ASSERT_EQ(HdResumeDevice(kCamera), HD_OK);
    ASSERT_EQ(HdSetResolution(1, kCamera), HD_OK);
    Grabbed frame;
    ASSERT_TRUE(Grab(&frame, kFrameSeconds));
    EXPECT_EQ(camera.rig.Stop(), 0);
    const auto start = Clock::now();
    while (Platform().streamError == 0 && Clock::now() - start < std::chrono::seconds(15)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(Platform().streamError, ENODEV);
    const double seen = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(seen, 10.0) << "the unplug took long to be seen";
    // Whatever the application does now returns promptly. The newest
    // frame from before the unplug may still be taken once; then none.
    const auto calls = Clock::now();
    (void)Grab(&frame, 1);
    EXPECT_FALSE(Grab(&frame, 1)) << "a frame from an unplugged camera";
    HdSetExposure(2.5f, kCamera);
    EXPECT_EQ(HdSuspendDevice(kCamera), HD_OK);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - calls).count(), 10.0);
    EXPECT_TRUE(rig::WaitForUnplug(10));
    HdExitDevice();
  }
  Camera camera("");
  ASSERT_TRUE(camera.Ready());
  HdInitDevice(config.c_str());
  ASSERT_EQ(HdDeviceCount(), 1);
  EXPECT_EQ(Platform().videoNode, camera.node);
  EXPECT_STREQ(Platform().channel, "hid");
  ASSERT_EQ(HdResumeDevice(kCamera), HD_OK);
  Grabbed frame;
  ASSERT_TRUE(Grab(&frame, kFrameSeconds)) << "no frame after plugging in again";
  EXPECT_GT(frame.signature, 0);
  EXPECT_EQ(Platform().streamError, 0);
  const int32_t contrast = OtherContrast(9);
  HdSetContrast(contrast, kCamera);
  EXPECT_FALSE(Lines(camera.rig.LogLines(), "sensor.write 43 " + Hex2(contrast)).empty());
  (void)HdSuspendDevice(kCamera);
  HdExitDevice();
}

// Catches lvcam not running on the real camera, or not saying which
// camera it uses: info --json names the Linux platform with the rig's
// nodes, grab saves pictures in the format LUMENVISTA_LINUX chooses, and
// a grab the rig unplugs itself from ends with exit code 6 and a message
// naming the unplug.
TEST(Lvcam, InfoAndGrabOnTheRealCamera) {
  ScratchDirectory scratch;
  const std::vector<std::string> environment = {"LUMENVISTA_PLATFORM=linux"};
  const std::string config = "--config=" + scratch.Path() + "/camera";
  {
    Camera camera("");
    ASSERT_TRUE(camera.Ready());
    const ProgramRun info = RunProgram({"lvcam", "info", "--json", config}, environment, 120);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("\"kind\": \"linux\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"video_node\": \"" + camera.node + "\""), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("\"channel\": \"hid\""), std::string::npos) << info.out;

    const ProgramRun grab =
        RunProgram({"lvcam", "grab", "--frames=3", "--every=1", "--resolution=1",
                    "--out=" + scratch.Path() + "/pictures", config},
                   {"LUMENVISTA_PLATFORM=linux", "LUMENVISTA_LINUX=format=mjpg"}, 180);
    EXPECT_EQ(grab.status, 0) << grab.err;
    EXPECT_TRUE(std::filesystem::exists(scratch.Path() + "/pictures")) << grab.out;
    EXPECT_FALSE(Lines(camera.rig.LogLines(), "uvc.commit MJPG").empty())
        << Joined(Lines(camera.rig.LogLines(), "uvc."));
  }
  Camera camera("unplug=12");
  ASSERT_TRUE(camera.Ready());
  const ProgramRun grab = RunProgram(
      {"lvcam", "grab", "--frames=1000", "--out=" + scratch.Path(), config}, environment, 180);
  EXPECT_EQ(grab.status, 6) << grab.err;
  EXPECT_NE(grab.err.find("unplugged"), std::string::npos) << grab.err;
}

// Catches a user left guessing why the camera is not found: someone who
// may not open the camera's nodes (no udev rule) is told which node and
// how to mend it.
TEST(Lvcam, AUserWithoutAccessIsToldTheNodeAndTheFix) {
  Camera camera("");
  ASSERT_TRUE(camera.Ready());
  ScratchDirectory scratch;
  chmod(scratch.Path().c_str(), 0777);  // the other user's configuration goes there
  const uid_t nobody = 65534;
  const ProgramRun list = RunProgram({"lvcam", "list", "--config=" + scratch.Path() + "/camera"},
                                     {"LUMENVISTA_PLATFORM=linux"}, 120, nobody);
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("no camera found"), std::string::npos) << list.out;
  EXPECT_NE(list.err.find("cannot open " + camera.node + ": Permission denied"), std::string::npos)
      << list.err;
  EXPECT_NE(list.err.find("70-lumenvista-hd.rules"), std::string::npos) << list.err;
}

// Catches the bridge held from every user but the first: the mutex of
// earlier releases was an object private to whoever made it, so after one
// root run no other user's setting reached the camera, while lvcam said
// "saved". After lvcam ran as root, a user who may open the camera's
// nodes sets the exposure, and the sensor gets it.
TEST(Users, AnotherUserAfterRootReachesTheSensor) {
  Camera camera("");
  ASSERT_TRUE(camera.Ready());
  ScratchDirectory scratch;
  chmod(scratch.Path().c_str(), 0777);  // both users' configuration goes there
  const std::vector<std::string> environment = {"LUMENVISTA_PLATFORM=linux"};
  const ProgramRun root =
      RunProgram({"lvcam", "set", "--contrast", "6", "--config=" + scratch.Path() + "/root"},
                 environment, 120);
  ASSERT_EQ(root.status, 0) << root.err;
  // The camera's nodes, as a udev rule gives them to the user at the seat.
  const uid_t user = 65534;
  std::vector<std::string> nodes;
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) == 0 || name.rfind("hidraw", 0) == 0) {
      nodes.push_back(entry.path().string());
    }
  }
  for (const std::string& node : nodes) ASSERT_EQ(chown(node.c_str(), user, user), 0) << node;
  const size_t before = camera.rig.LogLines().size();
  const ProgramRun set = RunProgram(
      {"lvcam", "set", "--exposure", "20", "--save", "2", "--config=" + scratch.Path() + "/user"},
      environment, 120, user);
  for (const std::string& node : nodes) (void)chown(node.c_str(), 0, 0);
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_NE(set.out.find("saved configuration set 2"), std::string::npos) << set.out;
  EXPECT_EQ(set.err.find("cross-process mutex"), std::string::npos) << set.err;
  std::vector<std::string> log = camera.rig.LogLines();
  log.erase(log.begin(), log.begin() + static_cast<long>(std::min(before, log.size())));
  // 20 ms is 200 tenths (0x00c8).
  EXPECT_FALSE(Lines(log, "sensor.write 0d c8").empty()) << Joined(Lines(log, "sensor."));
}

}  // namespace
}  // namespace linuxguest
