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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
// format, or at the wrong size, and a stream in the format the device was
// left in rather than the library's: in YUY2 and MJPG, both resolutions
// stream through the library, each grabbed frame carries the scene's
// signature in every row, the frame numbers rise, and the rig streams in
// the format the library asked for, YUY2 when it was asked for none.
TEST(Streaming, EveryFormatAndResolutionArrivesWhole) {
  const struct {
    const char* rig;  // the device's own format
    uint32_t chosen;  // LvSetStreamFormat's, 0 for none
    const char* wire;
  } cases[] = {{"yuy2", 0, "YUY2"}, {"mjpg", LV_FOURCC_MJPG, "MJPG"}, {"mjpg", 0, "YUY2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rig) + " " + c.wire);
    Camera camera(std::string("format=") + c.rig);
    ASSERT_TRUE(camera.Ready());
    Library library;
    if (c.chosen != 0) {
      ASSERT_EQ(LvSetStreamFormat(c.chosen, 0, kCamera), HD_OK);
    }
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
      const std::string commit = std::string("uvc.commit ") + c.wire + " " + std::to_string(width) +
                                 "x" + std::to_string(height);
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

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Waits for frames until a call gives something else: that result and
// when it came (CLOCK_MONOTONIC), and the newest frame's time in `newest`.
std::pair<int32_t, int64_t> WaitUntilNoFrame(int32_t timeoutMs, std::atomic<int64_t>* newest) {
  const int32_t size = HdRecvMemSize(kCamera);
  std::vector<uint8_t> block(static_cast<size_t>(std::max(size, 0)));
  for (;;) {
    LvFrameInfo info{};
    const int32_t r = LvWaitFrame(block.data(), size, timeoutMs, &info, kCamera);
    if (r != HD_OK) return {r, MonotonicNs()};
    int64_t seen = newest->load();
    while (info.timestampNs > seen && !newest->compare_exchange_weak(seen, info.timestampNs)) {
    }
  }
}

// Catches an unplug that wakes no waiter, or wakes it only at its
// time-out (a wait without a limit then never returns): two threads wait
// for frames, one without a limit and one 30 s at a time, while the rig
// unplugs itself after its 12th frame; both end with the stop, together
// and soon after the last frame. From then on every grab says so at once,
// the camera no longer streams, and the platform tells why.
TEST(Unplug, EveryWaiterWakesWithTheStop) {
  Camera camera("unplug=12");
  ASSERT_TRUE(camera.Ready());
  Library library;
  ASSERT_EQ(HdSetResolution(1, kCamera), HD_OK);
  ASSERT_EQ(HdResumeDevice(kCamera), HD_OK) << "the unplug came before the stream was up";
  std::atomic<int64_t> newest{0};
  auto unlimited = std::async(std::launch::async, WaitUntilNoFrame, -1, &newest);
  auto limited = std::async(std::launch::async, WaitUntilNoFrame, 30000, &newest);
  const bool ended = unlimited.wait_for(std::chrono::seconds(60)) == std::future_status::ready &&
                     limited.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "a waiter slept on after the unplug";
  // A change wakes whoever still sleeps, so that the test can go on.
  if (!ended) {
    EXPECT_EQ(HdSuspendDevice(kCamera), HD_OK);
  }
  const auto [first, firstNs] = unlimited.get();
  const auto [second, secondNs] = limited.get();
  EXPECT_EQ(first, LV_E_STOPPED);
  EXPECT_EQ(second, LV_E_STOPPED);
  ASSERT_GT(newest.load(), 0) << "no frame came before the unplug";
  const double late = static_cast<double>(std::max(firstNs, secondNs) - newest.load()) / 1e9;
  std::printf("the waiters woke %.3f s after the last frame, %.3f s apart\n", late,
              static_cast<double>(std::abs(firstNs - secondNs)) / 1e9);
  EXPECT_LT(late, 5.0);
  EXPECT_LT(std::abs(firstNs - secondNs), 500000000) << "the waiters did not wake together";

  const int32_t size = HdRecvMemSize(kCamera);
  std::vector<uint8_t> block(static_cast<size_t>(size));
  const auto calls = Clock::now();
  EXPECT_EQ(HdDeviceState(kCamera), 0);
  EXPECT_EQ(LvGrabFrame(block.data(), size, nullptr, kCamera), LV_E_STOPPED);
  EXPECT_EQ(LvWaitFrame(block.data(), size, 30000, nullptr, kCamera), LV_E_STOPPED);
  EXPECT_EQ(HdGetRawData(block.data(), size, kCamera), HD_E_NO_FRAME);
  EXPECT_EQ(Platform().streamError, ENODEV);
  EXPECT_LT(Clock::now() - calls, std::chrono::seconds(2)) << "a call waited";
  EXPECT_EQ(camera.rig.Wait(20), 0) << "the rig did not unplug itself";
}

// Catches a queue that loses or reorders the frames the real driver hands
// over while the program pauses, and frame settings that are not those
// written through the driver's control channel: with eight frames
// waiting, a pause of four frames' time loses none, and the frames after
// a gain was set report it.
TEST(Queue, APauseLosesNoFrameAndFramesTellTheirGain) {
  Camera camera("fps=12");
  ASSERT_TRUE(camera.Ready());
  Library library;
  ASSERT_EQ(LvSetQueueLength(8, kCamera), HD_OK);
  ASSERT_EQ(HdSetResolution(1, kCamera), HD_OK);
  ASSERT_EQ(HdResumeDevice(kCamera), HD_OK);
  ASSERT_EQ(HdSetAnaloggain(60, kCamera), HD_OK);
  const int32_t size = HdRecvMemSize(kCamera);
  std::vector<uint8_t> block(static_cast<size_t>(size));
  LvFrameInfo info{};
  info.size = LV_FRAME_INFO_SIZE;
  // The frames that began before the write have gone by in the pause.
  ASSERT_EQ(LvWaitFrame(block.data(), size, kFrameSeconds * 1000, &info, kCamera), HD_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  uint32_t previous = info.sequence;
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(LvWaitFrame(block.data(), size, kFrameSeconds * 1000, &info, kCamera), HD_OK);
    EXPECT_EQ(info.sequence, previous + 1) << "a frame was lost or came out of order";
    EXPECT_EQ(info.dropped, 0u);
    previous = info.sequence;
  }
  EXPECT_EQ(info.settingsKnown, 1);
  EXPECT_EQ(info.analogGain, 60);
  EXPECT_EQ(info.sensorWidth, 1280);
  EXPECT_EQ(info.resolution, 1);
}

struct CallbackTally {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> sequence{0};
};

void HD_CALL CountFrame(const void*, int32_t, int32_t, int32_t, const LvFrameInfo* info,
                        void* user) {
  auto* tally = static_cast<CallbackTally*>(user);
  tally->sequence = info->sequence;
  ++tally->calls;
  // A callback that asks the library as the camera goes.
  (void)HdGetAnaloggain(kCamera);
}

// Catches a callback that hangs or crashes the library when the real
// camera is unplugged under it: the rig unplugs itself after its 12th
// frame while the callback runs; the calls stop, the removal and the exit
// return at once.
TEST(Unplug, ACallbackRunningAtTheUnplugStopsSafely) {
  Camera camera("unplug=12");
  ASSERT_TRUE(camera.Ready());
  Library library;
  ASSERT_EQ(HdSetResolution(1, kCamera), HD_OK);
  CallbackTally tally;
  ASSERT_EQ(LvSetFrameCallback(&CountFrame, &tally, kCamera), HD_OK);
  ASSERT_EQ(HdResumeDevice(kCamera), HD_OK) << "the unplug came before the stream was up";
  EXPECT_EQ(camera.rig.Wait(60), 0) << "the rig did not unplug itself";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int calls = tally.calls;
  EXPECT_GT(calls, 0) << "no frame reached the callback";
  EXPECT_LE(tally.sequence.load(), 12u);
  const auto removal = Clock::now();
  EXPECT_EQ(LvSetFrameCallback(nullptr, nullptr, kCamera), HD_OK);
  HdExitDevice();
  EXPECT_LT(Clock::now() - removal, std::chrono::seconds(5));
  EXPECT_EQ(tally.calls.load(), calls);
}

// Catches a camera that still looks alive once it is unplugged, one that
// cannot be reached again when it is back, and settings lost on the way,
// over 20 unplugs (SIGTERM to the rig while it streams) and plug-ins: a
// wait ends with the stop at the unplug and the camera no longer streams;
// HdSuspendDevice lets go of it and HdInitDevice finds it gone (no camera
// registered, HdResumeDevice -1); plugged in again, HdInitDevice finds it
// on its capture node, the setting made before the unplug reaches the new
// device's sensor, and it streams.
TEST(Unplug, TwentyTimesOutAndBackIn) {
  ScratchDirectory scratch;
  const std::string config = scratch.Path() + "/camera";
  const int32_t size = 6225440;
  std::vector<uint8_t> block(size);
  int32_t contrast = -1;
  const auto start = Clock::now();
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    Camera camera("");
    ASSERT_TRUE(camera.Ready());
    ASSERT_EQ(HdInitDevice(config.c_str()), 0);
    ASSERT_EQ(HdDeviceCount(), 1);
    EXPECT_EQ(Platform().videoNode, camera.node);
    if (cycle == 0) {
      ASSERT_EQ(HdSetResolution(1, kCamera), HD_OK);  // kept in the configuration set
    } else {
      EXPECT_EQ(HdGetContrast(kCamera), contrast);
      EXPECT_FALSE(Lines(camera.rig.LogLines(), "sensor.write 43 " + Hex2(contrast)).empty())
          << "the settings did not reach the camera plugged in again";
    }
    ASSERT_EQ(HdResumeDevice(kCamera), HD_OK);
    EXPECT_EQ(HdDeviceState(kCamera), 1);
    ASSERT_EQ(LvWaitFrame(block.data(), size, kFrameSeconds * 1000, nullptr, kCamera), HD_OK);
    contrast = OtherContrast(cycle % 2 == 0 ? 4 : 11);
    HdSetContrast(contrast, kCamera);

    std::atomic<int64_t> newest{0};
    auto waiter = std::async(std::launch::async, WaitUntilNoFrame, -1, &newest);
    EXPECT_EQ(camera.rig.Stop(), 0);
    const bool ended = waiter.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the wait went on after the unplug";
    EXPECT_EQ(HdDeviceState(kCamera), 0);
    EXPECT_EQ(HdSuspendDevice(kCamera), HD_OK);
    EXPECT_EQ(waiter.get().first, LV_E_STOPPED);
    EXPECT_EQ(HdInitDevice(config.c_str()), 0);
    EXPECT_EQ(HdDeviceCount(), 0);
    EXPECT_EQ(HdResumeDevice(kCamera), HD_E_NOT_FOUND);
  }
  std::printf("20 unplugs and plug-ins took %.1f s\n",
              std::chrono::duration<double>(Clock::now() - start).count());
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

// Catches the GStreamer element not streaming the real camera, or an
// unplug it sits out: the picture and the camera's own MJPG frames reach a
// sink through uvcvideo, and the rig unplugging itself ends the pipeline
// with the element's message. Skipped where the guest was given no
// GStreamer (scripts/guest-test.sh brings it when the element is built).
TEST(Gstreamer, TheElementStreamsTheRealCamera) {
  if (access("/t/gst-launch-1.0", X_OK) != 0) GTEST_SKIP() << "no gst-launch-1.0 in the guest";
  ScratchDirectory scratch;
  const std::vector<std::string> environment = {"LUMENVISTA_PLATFORM=linux",
                                                "HOME=" + scratch.Path(),
                                                "GST_PLUGIN_PATH=/t",
                                                "GST_PLUGIN_SYSTEM_PATH=/t",
                                                "GST_REGISTRY=" + scratch.Path() + "/registry.bin",
                                                "GST_REGISTRY_FORK=no"};
  {
    Camera camera("");
    ASSERT_TRUE(camera.Ready());
    const ProgramRun picture =
        RunProgram({"gst-launch-1.0", "-q", "lumenvistasrc", "num-buffers=20", "!",
                    "video/x-raw,width=1280,height=720", "!", "fakesink"},
                   environment, 180);
    EXPECT_EQ(picture.status, 0) << picture.err;
    const ProgramRun jpeg = RunProgram({"gst-launch-1.0", "-q", "lumenvistasrc", "num-buffers=10",
                                        "!", "image/jpeg,width=1280,height=720", "!", "fakesink"},
                                       environment, 180);
    EXPECT_EQ(jpeg.status, 0) << jpeg.err;
    EXPECT_FALSE(Lines(camera.rig.LogLines(), "uvc.commit MJPG").empty())
        << Joined(Lines(camera.rig.LogLines(), "uvc."));
  }
  Camera camera("unplug=12");
  ASSERT_TRUE(camera.Ready());
  const ProgramRun run =
      RunProgram({"gst-launch-1.0", "-q", "lumenvistasrc", "!", "fakesink"}, environment, 180);
  EXPECT_NE(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("the camera 'Lumenvista HD' (" + camera.node + ") was unplugged"),
            std::string::npos)
      << run.err;
}

// The mean red less the mean blue of a 24-bit BMP picture lvcam wrote,
// past the frame-number cells; nullopt when it is no such picture.
std::optional<double> RedOverBlue(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) return std::nullopt;
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
  const auto u32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  const uint32_t offset = u32(10);
  const auto width = static_cast<size_t>(u32(18));
  const auto height = static_cast<size_t>(u32(22));
  const size_t stride = (width * 3 + 3) / 4 * 4;
  if (width <= 128 || (bytes[28] != 24) || offset + stride * height > bytes.size()) {
    return std::nullopt;
  }
  double red = 0;
  double blue = 0;
  for (size_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(bytes.data() + offset + stride * y);
    for (size_t x = 128; x < width; ++x) {
      blue += row[3 * x];
      red += row[3 * x + 2];
    }
  }
  return (red - blue) / static_cast<double>((width - 128) * height);
}

// Catches two cameras of which only the first is ever reached, a choice
// that streams one camera while the controls or the lock reach the other,
// and two processes on two cameras that disturb each other: two rigs on
// two ports, told apart by their serial numbers and their tints, each
// grabbed by an lvcam of its own at the same time; then what setting the
// exposure in a loop costs each of two processes, on two cameras and on
// one (printed for the record).
TEST(SeveralCameras, TwoProcessesEachStreamTheirOwn) {
  Camera red("serial=LVRED1,tint=1");
  ASSERT_TRUE(red.Ready());
  rig::Rig blue("serial=LVBLUE4,tint=4");
  int32_t count = 0;
  for (int i = 0; i < 10 * kEnumerateSeconds && count < 2; ++i) {
    // The second camera's HID interface comes last.
    std::vector<LvDeviceInfo> attached(2);
    if (LvGetDeviceCount(&count) == HD_OK && count == 2 &&
        (LvGetDeviceInfo(0, &attached[0]) != HD_OK || LvGetDeviceInfo(1, &attached[1]) != HD_OK ||
         attached[0].controlNode[0] == '\0' || attached[1].controlNode[0] == '\0')) {
      count = 1;
    }
    if (count < 2) usleep(100000);
  }
  ASSERT_EQ(count, 2);
  std::vector<std::string> serials;
  for (int32_t i = 0; i < 2; ++i) {
    LvDeviceInfo info{};
    ASSERT_EQ(LvGetDeviceInfo(i, &info), HD_OK);
    serials.emplace_back(info.serial);
    EXPECT_NE(std::string(info.usbPath), "") << i;
  }
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(serials, (std::vector<std::string>{"LVBLUE4", "LVRED1"}));

  ScratchDirectory scratch;
  const std::vector<std::string> environment = {"LUMENVISTA_PLATFORM=linux"};
  const auto grab = [&](const std::string& serial) {
    return RunProgram({"lvcam", "grab", "-d", serial, "--frames=10", "--resolution=1",
                       "--out=" + scratch.Path() + "/" + serial + ".bmp",
                       "--config=" + scratch.Path() + "/" + serial},
                      environment, 240);
  };
  auto redRun = std::async(std::launch::async, grab, "LVRED1");
  auto blueRun = std::async(std::launch::async, grab, "LVBLUE4");
  const ProgramRun redGrab = redRun.get();
  const ProgramRun blueGrab = blueRun.get();
  EXPECT_EQ(redGrab.status, 0) << redGrab.err;
  EXPECT_EQ(blueGrab.status, 0) << blueGrab.err;
  const std::optional<double> redPicture = RedOverBlue(scratch.Path() + "/LVRED1.bmp");
  const std::optional<double> bluePicture = RedOverBlue(scratch.Path() + "/LVBLUE4.bmp");
  ASSERT_TRUE(redPicture.has_value() && bluePicture.has_value());
  EXPECT_GT(*redPicture, 20) << "the red camera's picture";
  EXPECT_LT(*bluePicture, -20) << "the blue camera's picture";
  EXPECT_FALSE(Lines(red.rig.LogLines(), "uvc.commit").empty());
  EXPECT_FALSE(Lines(blue.LogLines(), "uvc.commit").empty());

  const auto loop = [&](const std::string& device) {
    return RunProgram({"linux_guest_bench", "exposure", device, "100"}, environment, 240);
  };
  const auto report = [](const char* what, const ProgramRun& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("failures=0"), std::string::npos) << run.out;
    std::printf("exposure loop, %s: %s", what, run.out.c_str());
  };
  report("one process alone", loop("LVRED1"));
  {
    auto a = std::async(std::launch::async, loop, "LVRED1");
    auto b = std::async(std::launch::async, loop, "LVBLUE4");
    const ProgramRun ra = a.get();
    const ProgramRun rb = b.get();
    report("two processes, two cameras", ra);
    report("two processes, two cameras", rb);
  }
  {
    auto a = std::async(std::launch::async, loop, "LVRED1");
    auto b = std::async(std::launch::async, loop, "LVRED1");
    const ProgramRun ra = a.get();
    const ProgramRun rb = b.get();
    report("two processes, one camera (one lock)", ra);
    report("two processes, one camera (one lock)", rb);
  }
}

// Catches an unplug as the stream starts that lvcam sits out (exit 5 at
// its time-out) or reports as a failure of the library: the rig unplugs
// itself after its first frame, while the library is still starting the
// stream; grab ends with exit 6 and the unplug message soon after the
// capture node goes.
TEST(Lvcam, AGrabUnpluggedAsItsStreamStartsEndsAtOnce) {
  ScratchDirectory scratch;
  Camera camera("unplug=1");
  ASSERT_TRUE(camera.Ready());
  const std::string listed = "/sys/class/video4linux/" + camera.node.substr(5);
  auto grab = std::async(std::launch::async, [&] {
    ProgramRun run =
        RunProgram({"lvcam", "grab", "--frames=100", "--timeout=30", "--out=" + scratch.Path(),
                    "--config=" + scratch.Path() + "/camera"},
                   {"LUMENVISTA_PLATFORM=linux"}, 120);
    return std::make_pair(run, Clock::now());
  });
  // The node leaves sysfs as uvcvideo lets go of the device (lvcam may
  // hear of it before: then it ended first).
  const auto nodeGone = [&] { return access(listed.c_str(), F_OK) != 0; };
  std::optional<Clock::time_point> gone;
  while (grab.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    if (!gone && nodeGone()) gone = Clock::now();
  }
  const auto [run, ended] = grab.get();
  EXPECT_EQ(run.status, 6) << run.err;
  EXPECT_NE(run.err.find("lvcam grab: the camera was unplugged"), std::string::npos) << run.err;
  for (int i = 0; !gone && i < 1000; ++i) {
    if (nodeGone()) gone = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(gone) << "the capture node never went";
  const double after = std::chrono::duration<double>(ended - *gone).count();
  std::printf("lvcam grab ended %.3f s after the capture node went\n", after);
  EXPECT_LT(after, 1.0) << run.err;
}

// Catches a user left guessing why the camera is not found, or sent to
// change the permissions of a node the library never opens: someone who
// may not open the camera's nodes (no udev rule) is told that the camera
// is connected, which capture node cannot be opened and how to mend it,
// and nothing of the metadata node beside it.
TEST(Lvcam, AUserWithoutAccessIsToldTheNodeAndTheFix) {
  Camera camera("");
  ASSERT_TRUE(camera.Ready());
  ScratchDirectory scratch;
  chmod(scratch.Path().c_str(), 0777);  // the other user's configuration goes there
  const uid_t nobody = 65534;
  const std::string config = "--config=" + scratch.Path() + "/camera";
  const ProgramRun list =
      RunProgram({"lvcam", "list", config}, {"LUMENVISTA_PLATFORM=linux"}, 120, nobody);
  EXPECT_EQ(list.status, 3) << list.err;
  EXPECT_NE(list.out.find("no camera that can be opened"), std::string::npos) << list.out;
  const std::string connected =
      "), but its capture node " + camera.node + " cannot be opened: Permission denied";
  EXPECT_NE(list.err.find("lvcam list: a camera is connected (USB "), std::string::npos)
      << list.err;
  EXPECT_NE(list.err.find(connected), std::string::npos) << list.err;
  EXPECT_NE(list.err.find("cannot open " + camera.node + ": Permission denied"), std::string::npos)
      << list.err;
  EXPECT_NE(list.err.find("70-lumenvista-hd.rules"), std::string::npos) << list.err;
  const ProgramRun grab =
      RunProgram({"lvcam", "grab", "-n", "1", "-o", scratch.Path() + "/", config},
                 {"LUMENVISTA_PLATFORM=linux"}, 120, nobody);
  EXPECT_EQ(grab.status, 3) << grab.err;
  EXPECT_NE(grab.err.find("lvcam grab: a camera is connected (USB "), std::string::npos)
      << grab.err;
  EXPECT_NE(grab.err.find(connected), std::string::npos) << grab.err;
  EXPECT_EQ(grab.err.find("no camera found"), std::string::npos) << grab.err;
  // uvcvideo's metadata node of the camera, which the library never opens.
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    const std::string node = entry.path().string();
    if (node == camera.node || entry.path().filename().string().rfind("video", 0) != 0) continue;
    EXPECT_EQ(list.err.find(node), std::string::npos) << list.err;
    EXPECT_EQ(grab.err.find(node), std::string::npos) << grab.err;
  }
}

// Catches a run's stream format lasting beyond the run: the capture node
// keeps the format the last program set, and a plain grab after one in
// MJPG streamed MJPG too. info names the format the next stream takes,
// and the plain grab streams YUY2.
TEST(Lvcam, AStreamFormatLastsForItsRunOnly) {
  ScratchDirectory scratch;
  Camera camera("");
  ASSERT_TRUE(camera.Ready());
  const std::vector<std::string> environment = {"LUMENVISTA_PLATFORM=linux"};
  const std::string config = "--config=" + scratch.Path() + "/camera";
  const std::string out = "--out=" + scratch.Path() + "/";
  const ProgramRun mjpg = RunProgram(
      {"lvcam", "grab", "--frames=2", "--stream-format=mjpg", out, config}, environment, 120);
  ASSERT_EQ(mjpg.status, 0) << mjpg.err;
  ASSERT_FALSE(Lines(camera.rig.LogLines(), "uvc.commit MJPG").empty())
      << Joined(Lines(camera.rig.LogLines(), "uvc."));
  const ProgramRun info = RunProgram({"lvcam", "info", config}, environment, 120);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("stream format  yuy2, 1920x1080"), std::string::npos) << info.out;
  const size_t before = camera.rig.LogLines().size();
  const ProgramRun plain =
      RunProgram({"lvcam", "grab", "--frames=2", out, config}, environment, 120);
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::vector<std::string> log = camera.rig.LogLines();
  log.erase(log.begin(), log.begin() + static_cast<long>(std::min(before, log.size())));
  const std::vector<std::string> commits = Lines(log, "uvc.commit");
  ASSERT_FALSE(commits.empty()) << Joined(log);
  EXPECT_EQ(commits.back().rfind("uvc.commit YUY2", 0), 0u) << Joined(commits);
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
