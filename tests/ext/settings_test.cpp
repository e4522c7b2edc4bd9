// Stream formats, the library's own settings, and the not-found value of
// every extension function, against the simulated camera in virtual time.
#include <lumenvista/hdcam_ext.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "capture/newest_frame.h"
#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

// The name a call must give to reach the simulated camera. The match is exact: the last test shows
// that the same name one letter short gives HD_E_NOT_FOUND.
constexpr const char* kName = "Lumenvista HD";

// Init brings the library up without starting the stream, so a test that needs frames calls
// HdResumeDevice itself.
class ExtensionSettingsTest : public SimWorldTest {
 protected:
  // A failed ASSERT here returns from Init only; the calling test is marked as failed but runs on.
  void Init() { ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0); }
  std::vector<LvStreamFormat> Formats() {
    std::vector<LvStreamFormat> formats;
    // Indexes run from 0 to count - 1. A negative error code as the count skips the loop, and the
    // caller sees an empty list.
    const int32_t count = LvGetFormatCount(kName);
    for (int32_t i = 0; i < count; ++i) {
      LvStreamFormat f;
      EXPECT_EQ(LvGetFormat(i, &f, kName), 0);
      formats.push_back(f);
    }
    return formats;
  }
};

// The simulated camera's two sizes in its four subtypes, each at the
// configured rate (30 by default) and the slower ones; suspended or
// streaming.
TEST_F(ExtensionSettingsTest, ListsTheFormatsTheDeviceOffers) {
  Init();
  // The order matters: the first pass sees the camera before any resume, and nothing suspends it
  // again after the second.
  for (bool streaming : {false, true}) {
    if (streaming) {
      ASSERT_EQ(HdResumeDevice(kName), 0);
    }
    const std::vector<LvStreamFormat> formats = Formats();
    // Two sizes in four subtypes make 8 entries, so 0 to 7 are the valid indexes and 8, tried
    // below, is the first one past the end.
    ASSERT_EQ(formats.size(), 8u);
    int mjpg720 = 0;
    for (const LvStreamFormat& f : formats) {
      EXPECT_TRUE((f.width == 1920 && f.height == 1080) || (f.width == 1280 && f.height == 720));
      ASSERT_EQ(f.intervalCount, 3);
      // Intervals count units of 100 ns, shortest first: 10,000,000 / 30 gives 333333, then 15 and
      // 5 frames a second.
      EXPECT_EQ(f.intervals[0], 333333);
      EXPECT_EQ(f.intervals[1], 666666);
      EXPECT_EQ(f.intervals[2], 2000000);
      // The size and count checks alone would pass with one entry repeated eight times; this one
      // needs MJPG at 1280x720 exactly once.
      if (f.fourcc == LV_FOURCC_MJPG && f.width == 1280) ++mjpg720;
    }
    EXPECT_EQ(mjpg720, 1);
  }
  LvStreamFormat f;
  EXPECT_EQ(LvGetFormat(8, &f, kName), HD_E_ARGUMENT);
  EXPECT_EQ(LvGetFormat(-1, &f, kName), HD_E_ARGUMENT);
  EXPECT_EQ(LvGetFormat(0, nullptr, kName), HD_E_ARGUMENT);
}

// A chosen format and rate reach the device at the next resume and
// resolution change; the frames come in it.
TEST_F(ExtensionSettingsTest, ChosenFormatAndRateReachTheDevice) {
  Init();
  ASSERT_EQ(LvSetStreamFormat(LV_FOURCC_MJPG, 666666, kName), 0);
  uint32_t fourcc = 0;
  int64_t interval = 0;
  // The getter reports the choice at once, before any stream has used it.
  ASSERT_EQ(LvGetStreamFormat(&fourcc, &interval, kName), 0);
  EXPECT_EQ(fourcc, static_cast<uint32_t>(LV_FOURCC_MJPG));
  EXPECT_EQ(interval, 666666);
  ASSERT_EQ(HdResumeDevice(kName), 0);
  // The log keeps earlier format events too, so only the last one tells what this resume set.
  EXPECT_EQ(Events({"video.format"}).back(), "video.format 0 MJPG 1920x1080 interval 666666");
  std::vector<uint8_t> buffer(static_cast<size_t>(HdRecvMemSize(kName)));
  sim::DeliverFrames(1);
  LvFrameInfo info{};
  ASSERT_EQ(LvGrabFrame(buffer.data(), static_cast<int32_t>(buffer.size()), &info, kName), 0);
  EXPECT_EQ(info.fourcc, static_cast<uint32_t>(LV_FOURCC_MJPG));
  // Index 1 is 1280x720 and index 0 is 1920x1080; the chosen format and rate must survive the
  // change of size.
  ASSERT_EQ(HdSetResolution(1, kName), 0);
  EXPECT_EQ(Events({"video.format"}).back(), "video.format 0 MJPG 1280x720 interval 666666");
  // No choice: the device keeps what it has now, as a device does.
  ASSERT_EQ(LvSetStreamFormat(0, 0, kName), 0);
  ASSERT_EQ(HdSetResolution(0, kName), 0);
  EXPECT_EQ(Events({"video.format"}).back(), "video.format 0 MJPG 1920x1080 interval 666666");
  ASSERT_EQ(LvSetStreamFormat(LV_FOURCC_UYVY, 333333, kName), 0);
  ASSERT_EQ(HdSetResolution(0, kName), 0);
  // At 333333 the expected event has no interval part, unlike the ones at 666666 above.
  EXPECT_EQ(Events({"video.format"}).back(), "video.format 0 UYVY 1920x1080");
}

// Catches a format in use that cannot be told while the camera does not
// stream (a choice of none, the device's own format unknown), or that
// tells the choice rather than the stream while a stream runs: before a
// stream, the device's own format and rate, then the choice; while
// streaming, what the stream was started in until it is rebuilt.
TEST_F(ExtensionSettingsTest, TheFormatInUseIsToldStreamingOrNot) {
  Init();
  uint32_t fourcc = 0;
  int64_t interval = 0;
  ASSERT_EQ(LvGetStreamInUse(&fourcc, &interval, kName), 0);
  EXPECT_EQ(fourcc, static_cast<uint32_t>(LV_FOURCC_YUY2));
  EXPECT_EQ(interval, 333333);
  ASSERT_EQ(LvSetStreamFormat(LV_FOURCC_MJPG, 666666, kName), 0);
  ASSERT_EQ(LvGetStreamInUse(&fourcc, &interval, kName), 0);
  EXPECT_EQ(fourcc, static_cast<uint32_t>(LV_FOURCC_MJPG));
  EXPECT_EQ(interval, 666666);
  ASSERT_EQ(HdResumeDevice(kName), 0);
  ASSERT_EQ(LvSetStreamFormat(LV_FOURCC_UYVY, 0, kName), 0);
  ASSERT_EQ(LvGetStreamInUse(&fourcc, nullptr, kName), 0);
  EXPECT_EQ(fourcc, static_cast<uint32_t>(LV_FOURCC_MJPG)) << "the stream runs in MJPG";
  ASSERT_EQ(HdSetResolution(1, kName), 0);
  ASSERT_EQ(LvGetStreamInUse(nullptr, &interval, kName), 0);
  ASSERT_EQ(LvGetStreamInUse(&fourcc, nullptr, kName), 0);
  EXPECT_EQ(fourcc, static_cast<uint32_t>(LV_FOURCC_UYVY));
  EXPECT_EQ(interval, 666666) << "the rate chosen before stays where no other is chosen";
}

// Catches a search that tells nothing without a camera registered, or
// makes up a node: the simulated camera has none that could be refused.
TEST_F(ExtensionSettingsTest, TheSearchTellsThePlatformWithOrWithoutACamera) {
  LvSearchInfo info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(LvGetSearchInfo(&info), 0);
  EXPECT_STREQ(info.kind, "simulated camera");
  EXPECT_STREQ(info.node, "");
  EXPECT_STREQ(info.usbPath, "");
  EXPECT_EQ(info.openError, 0);
  EXPECT_EQ(info.unmatched, 0);
  EXPECT_EQ(LvGetSearchInfo(nullptr), HD_E_ARGUMENT);
}

TEST_F(ExtensionSettingsTest, FormatsTheDeviceDoesNotOfferAreRefused) {
  Init();
  // A valid choice comes first, so that a refused call which still stored something would show in
  // the values read back. Interval 0 is accepted and reads back as 0.
  ASSERT_EQ(LvSetStreamFormat(LV_FOURCC_YUY2, 0, kName), 0);
  EXPECT_EQ(LvSetStreamFormat(0x34363248 /* H264 */, 0, kName), HD_E_ARGUMENT);
  // MJPG is offered, but 123456 is none of its three intervals; the next call has an offered
  // interval with the wrong sign.
  EXPECT_EQ(LvSetStreamFormat(LV_FOURCC_MJPG, 123456, kName), HD_E_ARGUMENT);
  EXPECT_EQ(LvSetStreamFormat(LV_FOURCC_MJPG, -333333, kName), HD_E_ARGUMENT);
  uint32_t fourcc = 0;
  int64_t interval = -1;
  ASSERT_EQ(LvGetStreamFormat(&fourcc, &interval, kName), 0);
  EXPECT_EQ(fourcc, static_cast<uint32_t>(LV_FOURCC_YUY2)) << "a refusal changes nothing";
  EXPECT_EQ(interval, 0);
}

// Off, the camera leaves its sets alone at exit; on (the default) it saves.
TEST_F(ExtensionSettingsTest, AutoSaveDecidesWhetherExitWritesTheSet) {
  // The saved set's name is the path given to HdInitDevice, "cfg", with "a.txt" added.
  const std::string set = scratch_.File("cfga.txt");
  for (bool on : {false, true}) {
    std::filesystem::remove(set);
    Init();
    // The second pass reads 1 again although the first turned saving off: the choice does not
    // outlive HdExitDevice.
    EXPECT_EQ(LvGetAutoSave(kName), 1);
    ASSERT_EQ(LvSetAutoSave(on ? 1 : 0x100, kName), 0);  // only the low byte counts
    EXPECT_EQ(LvGetAutoSave(kName), on ? 1 : 0);
    // Both passes change a setting, so the off pass shows that even a changed value is not
    // written.
    HdSetExposure(12.0f, kName);
    HdExitDevice();
    EXPECT_EQ(std::filesystem::exists(set), on);
  }
}

TEST_F(ExtensionSettingsTest, FixedWaitsAndWorkers) {
  Init();
  ASSERT_EQ(HdResumeDevice(kName), 0);
  std::vector<uint8_t> buffer(static_cast<size_t>(HdRecvMemSize(kName)));
  const auto grab = [&] {
    sim::Log().Clear();
    sim::DeliverFrames(1);
    EXPECT_EQ(HdGetRawData(buffer.data(), static_cast<int32_t>(buffer.size()), kName), 0);
    return Events({"sleep"});
  };
  EXPECT_EQ(LvGetFixedWaits(kName), 1);
  EXPECT_EQ(grab(), std::vector<std::string>{"sleep 10"});
  ASSERT_EQ(LvSetFixedWaits(0, kName), 0);
  EXPECT_EQ(LvGetFixedWaits(kName), 0);
  EXPECT_TRUE(grab().empty());

  EXPECT_EQ(LvGetWorkers(kName), 1);
  ASSERT_EQ(LvSetWorkers(4, kName), 0);
  EXPECT_EQ(LvGetWorkers(kName), 4);
  EXPECT_EQ(LvSetWorkers(0, kName), HD_E_ARGUMENT);
  EXPECT_EQ(LvSetWorkers(17, kName), HD_E_ARGUMENT);
  EXPECT_EQ(LvGetWorkers(kName), 4);
  // The frame converted by four threads is the frame converted by one.
  std::vector<uint8_t> bytes = sim::LastDeliveredFrame().bytes;
  const auto convert = [&] {
    (void)Capture().Callback()->BufferCB(0, bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(HdGetRawData(buffer.data(), static_cast<int32_t>(buffer.size()), kName), 0);
    return buffer;
  };
  const std::vector<uint8_t> four = convert();
  ASSERT_EQ(LvSetWorkers(1, kName), 0);
  EXPECT_TRUE(four == convert());
}

void HD_CALL NeverCalled(const void*, int32_t, int32_t, int32_t, const LvFrameInfo*, void*) {
  ADD_FAILURE() << "a callback installed for no camera was called";
}

// Every extension function that names a camera answers -1 for an unknown
// or null name and writes nothing.
TEST_F(ExtensionSettingsTest, UnknownNamesGiveNotFound) {
  Init();
  std::vector<uint8_t> buffer(6225440, 0xAB);
  LvFrameInfo info;
  std::memset(&info, 0xAB, sizeof info);
  LvStreamFormat format;
  std::memset(&format, 0xAB, sizeof format);
  uint32_t fourcc = 0xABABABAB;
  int64_t interval = 0x0ABABABA;
  int32_t length = 0x0ABABABA;
  const std::vector<std::pair<const char*, std::function<int32_t(const char*)>>> calls = {
      {"LvGrabFrame", [&](auto n) { return LvGrabFrame(buffer.data(), 6225440, &info, n); }},
      {"LvWaitFrame", [&](auto n) { return LvWaitFrame(buffer.data(), 6225440, 10, &info, n); }},
      {"LvGetFrameBytes",
       [&](auto n) { return LvGetFrameBytes(buffer.data(), 6225440, &length, n); }},
      {"LvGetFormatCount", [](auto n) { return LvGetFormatCount(n); }},
      {"LvGetFormat", [&](auto n) { return LvGetFormat(0, &format, n); }},
      {"LvSetStreamFormat", [](auto n) { return LvSetStreamFormat(LV_FOURCC_MJPG, 0, n); }},
      {"LvGetStreamFormat", [&](auto n) { return LvGetStreamFormat(&fourcc, &interval, n); }},
      {"LvGetStreamInUse", [&](auto n) { return LvGetStreamInUse(&fourcc, &interval, n); }},
      {"LvSetAutoSave", [](auto n) { return LvSetAutoSave(0, n); }},
      {"LvGetAutoSave", [](auto n) { return LvGetAutoSave(n); }},
      {"LvSetFixedWaits", [](auto n) { return LvSetFixedWaits(0, n); }},
      {"LvGetFixedWaits", [](auto n) { return LvGetFixedWaits(n); }},
      {"LvSetWorkers", [](auto n) { return LvSetWorkers(2, n); }},
      {"LvGetWorkers", [](auto n) { return LvGetWorkers(n); }},
      {"LvGetBridgeFailures", [](auto n) { return LvGetBridgeFailures(n); }},
      {"LvSetQueueLength", [](auto n) { return LvSetQueueLength(4, n); }},
      {"LvGetQueueLength", [&](auto n) { return LvGetQueueLength(&length, n); }},
      {"LvSetFrameCallback", [](auto n) { return LvSetFrameCallback(&NeverCalled, nullptr, n); }},
  };
  for (const auto& [function, call] : calls) {
    EXPECT_EQ(call("Lumenvista H"), HD_E_NOT_FOUND) << function;
    EXPECT_EQ(call(nullptr), HD_E_NOT_FOUND) << function;
  }
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(info.sequence, 0xABABABABu);
  EXPECT_EQ(format.fourcc, 0xABABABABu);
  EXPECT_EQ(fourcc, 0xABABABABu);
  EXPECT_EQ(length, 0x0ABABABA);
  // Nothing reached the camera.
  EXPECT_EQ(LvGetAutoSave(kName), 1);
  EXPECT_EQ(LvGetFixedWaits(kName), 1);
  EXPECT_EQ(LvGetWorkers(kName), 1);
  ASSERT_EQ(LvGetQueueLength(&length, kName), 0);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(LvGetStreamFormat(&fourcc, &interval, kName), 0);
  EXPECT_EQ(fourcc, 0u);
}

}  // namespace
}  // namespace lv::test
