// Checks of the USB rig against the kernel's own drivers, run inside the
// qemu guest (scripts/guest-test.sh): uvcvideo and usbhid bind to
// lvusbcam over vhci_hcd, list its modes, stream its scene, reach the
// bridge through the extension unit and the HID feature reports, and see
// it unplugged. Each test starts its own lvusbcam with the settings it
// needs and stops it.
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <linux/usb/video.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "guest_support.h"

namespace rig {
namespace {

using lv::sim::SensorState;

constexpr int kEnumerateSeconds = 60;
constexpr int kFrameSeconds = 30;

// A running rig with its capture node open.
struct Camera {
  explicit Camera(const std::string& settings) : rig(settings) {
    path = WaitForCaptureNode(kEnumerateSeconds);
    if (!path.empty()) node = std::make_unique<CaptureNode>(path);
  }
  bool Ready() const { return node != nullptr && node->Open(); }

  Rig rig;
  std::string path;
  std::unique_ptr<CaptureNode> node;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

#define REQUIRE_READY(camera) ASSERT_TRUE((camera).Ready()) << "no capture node for the rig"

std::string FourCcText(uint32_t f) {
  return {static_cast<char>(f & 0xFF), static_cast<char>((f >> 8) & 0xFF),
          static_cast<char>((f >> 16) & 0xFF), static_cast<char>((f >> 24) & 0xFF)};
}

// Catches a device the drivers do not take, or one that lists other modes
// than the camera has: the capture node belongs to uvcvideo and offers
// YUYV and MJPG at both sizes, at the frame rate the fps setting names.
TEST(Enumeration, UvcvideoBindsAndListsTheModes) {
  struct Case {
    const char* settings;
    uint32_t denominator;
  };
  for (const Case& c : {Case{"", 30}, Case{"fps=12", 12}}) {
    SCOPED_TRACE(c.settings);
    Camera camera(c.settings);
    REQUIRE_READY(camera);
    EXPECT_EQ(camera.node->Driver(), "uvcvideo");
    EXPECT_EQ(camera.node->Card(), "Lumenvista HD");
    const std::vector<uint32_t> formats = camera.node->Formats();
    EXPECT_EQ(formats, (std::vector<uint32_t>{FourCc("YUYV"), FourCc("MJPG")}));
    for (uint32_t f : formats) {
      SCOPED_TRACE(FourCcText(f));
      const auto sizes = camera.node->Sizes(f);
      EXPECT_EQ(sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{1920, 1080}, {1280, 720}}));
      for (const auto& [w, h] : sizes) {
        EXPECT_EQ(camera.node->Intervals(f, w, h),
                  (std::vector<std::pair<uint32_t, uint32_t>>{{1, c.denominator}}));
      }
    }
  }
}

struct StreamCase {
  const char* fourcc;
  int width;
  int height;
};

// Catches frames that are torn, reordered, cut or not the scene: ten
// frames in each format and size arrive whole, with the scene's per-row
// signature, their numbers rising one by one; the first and the last are
// byte for byte the scene (YUY2) or the camera encoder's picture of it
// (MJPG), and every MJPG frame decodes cleanly.
TEST(Streaming, TenFramesOfTheSceneInEachMode) {
  Camera camera("");
  REQUIRE_READY(camera);
  const StreamCase cases[] = {
      {"YUYV", 1920, 1080}, {"MJPG", 1920, 1080}, {"YUYV", 1280, 720}, {"MJPG", 1280, 720}};
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.width));
    ASSERT_TRUE(camera.node->Start(FourCc(c.fourcc), c.width, c.height));
    const auto started = std::chrono::steady_clock::now();
    int32_t last = -1;
    for (int i = 0; i < 10; ++i) {
      Frame frame;
      int error = 0;
      ASSERT_TRUE(camera.node->Next(&frame, kFrameSeconds, &error)) << strerror(error);
      EXPECT_FALSE(frame.error);
      int32_t number = -1;
      if (c.fourcc[0] == 'Y') {
        number = Yuy2Signature(frame.bytes, c.width, c.height);
        ASSERT_GT(number, 0) << "frame " << i << " is not whole";
        if (i == 0 || i == 9) {
          EXPECT_TRUE(frame.bytes ==
                      ExpectedYuy2(static_cast<uint32_t>(number), c.width, c.height, SensorState{}))
              << "frame " << number << " is not the scene";
        }
      } else {
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(DecodeMjpg(frame.bytes, &w, &h, &rgb)) << "frame " << i << " is damaged";
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        number = RgbSignature(rgb, w, h);
        ASSERT_GT(number, 0) << "frame " << i << " is not whole";
        if (i == 0 || i == 9) {
          EXPECT_TRUE(frame.bytes ==
                      ExpectedMjpg(static_cast<uint32_t>(number), w, h, SensorState{}))
              << "frame " << number << " is not the camera's encoding of the scene";
        }
      }
      if (last >= 0) {
        EXPECT_EQ(number, last + 1) << "frames out of order";
      }
      last = number;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("  streamed 10 frames %s %dx%d in %.2f s (%.1f fps)\n", c.fourcc, c.width, c.height,
                seconds, 10 / seconds);
    camera.node->StopStreaming();
  }
}

// Catches an extension unit the driver cannot reach or that frames the
// bridge's commands differently: each selector answers its block length,
// the bridge's chip id reads back, a sensor register written through the
// unit reads back, and the frames after the write show it.
TEST(ExtensionUnit, RegisterWriteReadsBackAndReachesThePicture) {
  Camera camera("");
  REQUIRE_READY(camera);
  const int fd = camera.node->Fd();
  const uint16_t lengths[] = {1, 4, 6, 255, 255};
  const uint8_t info[] = {0x02, 0x03, 0x02, 0x03, 0x02};
  for (uint8_t selector = 1; selector <= 5; ++selector) {
    EXPECT_EQ(XuLength(fd, selector), lengths[selector - 1]) << "selector " << int(selector);
    uint8_t flags = 0;
    EXPECT_EQ(XuQuery(fd, selector, UVC_GET_INFO, &flags, 1), 0);
    EXPECT_EQ(flags, info[selector - 1]) << "selector " << int(selector);
  }
  uint8_t value = 0;
  ASSERT_EQ(XuReadBridge(fd, 0x0A, &value), 0);
  EXPECT_EQ(value, 0x5A);

  // Monochrome on (register 0x01 = 1).
  ASSERT_EQ(XuWriteSensor(fd, 0x01, 1), 0);
  ASSERT_EQ(XuReadSensor(fd, 0x01, &value), 0);
  EXPECT_EQ(value, 1);

  ASSERT_TRUE(camera.node->Start(FourCc("YUYV"), 1280, 720));
  SensorState grey;
  grey.monochrome = true;
  // Frames made before the write may still wait in the driver's buffers;
  // the first made after it is the grey scene, and so is every later one.
  bool seen = false;
  for (int i = 0; i < 8; ++i) {
    Frame frame;
    int error = 0;
    ASSERT_TRUE(camera.node->Next(&frame, kFrameSeconds, &error)) << strerror(error);
    const int32_t number = Yuy2Signature(frame.bytes, 1280, 720);
    ASSERT_GT(number, 0);
    const bool isGrey = frame.bytes == ExpectedYuy2(static_cast<uint32_t>(number), 1280, 720, grey);
    EXPECT_TRUE(isGrey || !seen) << "frame " << number << " lost the setting";
    seen = seen || isGrey;
  }
  EXPECT_TRUE(seen) << "no frame shows the register write";
  camera.node->StopStreaming();

  // The wire carried the bridge's own commands, as the log shows.
  std::vector<std::string> log;
  for (const std::string& line : camera.rig.LogLines()) {
    if (line.rfind("xu.", 0) == 0 || line.rfind("i2c.", 0) == 0 || line.rfind("sensor.", 0) == 0) {
      log.push_back(line);
    }
  }
  // A command's own line comes when it returns, after what it caused.
  const std::vector<std::string> write = {"xu.set 1 1 [05]", "i2c.write ba [01 01] stop ack",
                                          "sensor.write 01 01", "xu.set 5 5 [ba 02 01 01 01]",
                                          "xu.set 1 1 [01]"};
  EXPECT_NE(std::search(log.begin(), log.end(), write.begin(), write.end()), log.end())
      << "the log lacks the register write's lines:\n"
      << Joined(log);
}

// Catches a refusal that is not reported as one: a get with no command
// before it stalls, and the driver learns why (wrong state) from the
// request error code; an armed fault stalls the next set, which the
// driver reports, and the one after works.
TEST(ExtensionUnit, RefusedRequestsStallWithTheirReason) {
  Camera camera("fault=xu.set:1:2");
  REQUIRE_READY(camera);
  const int fd = camera.node->Fd();
  std::vector<uint8_t> block(4, 0);
  EXPECT_EQ(XuQuery(fd, 2, UVC_GET_CUR, block.data(), 4), EILSEQ);
  uint8_t begin = 2;
  // Two sets pass, the third stalls: the command block of a register read.
  ASSERT_EQ(XuQuery(fd, 1, UVC_SET_CUR, &begin, 1), 0);
  uint8_t end = 1;
  ASSERT_EQ(XuQuery(fd, 1, UVC_SET_CUR, &end, 1), 0);
  ASSERT_EQ(XuQuery(fd, 1, UVC_SET_CUR, &begin, 1), EINVAL);
  uint8_t value = 0;
  ASSERT_EQ(XuReadBridge(fd, 0x0A, &value), 0);
  EXPECT_EQ(value, 0x5A);
}

// Catches a HID interface the kernel does not make a hidraw node of, or
// whose reports do not reach the bridge: the node's descriptor declares
// reports 0x87 and 0x93, a register read round-trips through them, and a
// sensor register written through HID reads back through the extension
// unit (one chip behind both).
TEST(Hid, FeatureReportsRoundTripARegisterRead) {
  Camera camera("");
  REQUIRE_READY(camera);
  const std::string path = WaitForHidraw(kEnumerateSeconds);
  ASSERT_FALSE(path.empty()) << "no hidraw node";
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  hidraw_devinfo info{};
  ASSERT_EQ(ioctl(fd, HIDIOCGRAWINFO, &info), 0);
  EXPECT_EQ(static_cast<uint16_t>(info.vendor), kVendor);
  EXPECT_EQ(static_cast<uint16_t>(info.product), kProduct);
  hidraw_report_descriptor descriptor{};
  ASSERT_EQ(ioctl(fd, HIDIOCGRDESCSIZE, &descriptor.size), 0);
  ASSERT_EQ(ioctl(fd, HIDIOCGRDESC, &descriptor), 0);
  const std::vector<uint8_t> d(descriptor.value, descriptor.value + descriptor.size);
  for (uint8_t id : {0x87, 0x93}) {
    const uint8_t item[] = {0x85, id};  // Report ID item
    EXPECT_NE(std::search(d.begin(), d.end(), item, item + 2), d.end()) << int(id);
  }

  uint8_t value = 0;
  ASSERT_EQ(HidReadBridge(fd, 0x0A, &value), 0);
  EXPECT_EQ(value, 0x5A);
  ASSERT_EQ(HidWriteSensor(fd, 0x43, 12), 0);  // contrast
  ASSERT_EQ(HidReadSensor(fd, 0x43, &value), 0);
  EXPECT_EQ(value, 12);
  ASSERT_EQ(XuReadSensor(camera.node->Fd(), 0x43, &value), 0);
  EXPECT_EQ(value, 12);
  // An undeclared report and a get of the command report are refused.
  std::vector<uint8_t> report;
  EXPECT_NE(HidGetFeature(fd, 0x55, 8, &report), 0);
  EXPECT_NE(HidGetFeature(fd, 0x87, 5, &report), 0);
  close(fd);
}

// Catches the channel setting not choosing the interfaces: without HID no
// hidraw node appears, without the extension unit the driver knows no
// unit 3.
TEST(Channels, TheSettingChoosesTheInterfaces) {
  {
    Camera camera("channel=xu");
    REQUIRE_READY(camera);
    EXPECT_EQ(XuLength(camera.node->Fd(), 1), 1);
    EXPECT_TRUE(WaitForHidraw(2).empty()) << "a HID interface without channel hid";
  }
  {
    Camera camera("channel=hid");
    REQUIRE_READY(camera);
    EXPECT_FALSE(WaitForHidraw(kEnumerateSeconds).empty());
    uint8_t length[2] = {};
    EXPECT_EQ(XuQuery(camera.node->Fd(), 1, UVC_GET_LEN, length, 2), ENOENT);
  }
}

// Catches damaged frames passing for good ones: with short=3 every third
// frame ends early and the driver never hands it over as a good frame;
// the others stay exactly the scene.
TEST(Faults, ShortFramesNeverPassForWholeOnes) {
  Camera camera("short=3");
  REQUIRE_READY(camera);
  ASSERT_TRUE(camera.node->Start(FourCc("YUYV"), 1280, 720));
  int good = 0;
  int refused = 0;
  uint32_t lastSequence = 0;
  for (int i = 0; i < 8; ++i) {
    Frame frame;
    int error = 0;
    ASSERT_TRUE(camera.node->Next(&frame, kFrameSeconds, &error)) << strerror(error);
    if (i > 0) refused += static_cast<int>(frame.sequence - lastSequence - 1);
    lastSequence = frame.sequence;
    if (frame.error) {
      ++refused;
      continue;
    }
    const int32_t number = Yuy2Signature(frame.bytes, 1280, 720);
    ASSERT_GT(number, 0) << "a damaged frame passed as good";
    EXPECT_NE(number % 3, 0) << "a short frame passed as good";
    ++good;
  }
  EXPECT_GT(good, 0);
  EXPECT_GT(refused, 0) << "no short frame was dropped or flagged";
}

// Catches damaged MJPG frames the host would take for pictures: with
// corrupt=2 every second frame is cut short or hit by bit errors, and
// exactly those fail to decode cleanly.
TEST(Faults, CorruptMjpgFramesFailToDecode) {
  Camera camera("corrupt=2");
  REQUIRE_READY(camera);
  ASSERT_TRUE(camera.node->Start(FourCc("MJPG"), 1280, 720));
  int good = 0;
  int damaged = 0;
  for (int i = 0; i < 6; ++i) {
    Frame frame;
    int error = 0;
    ASSERT_TRUE(camera.node->Next(&frame, kFrameSeconds, &error)) << strerror(error);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    if (!DecodeMjpg(frame.bytes, &w, &h, &rgb)) {
      ++damaged;
      continue;
    }
    const int32_t number = RgbSignature(rgb, w, h);
    ASSERT_GT(number, 0);
    EXPECT_EQ(number % 2, 1) << "a damaged frame decoded cleanly";
    ++good;
  }
  EXPECT_GE(good, 2);
  EXPECT_GE(damaged, 2);
}

// Catches a stream that hangs when the camera goes away: unplugging the
// rig while it streams (SIGTERM, or its own unplug=N) ends the stream
// with ENODEV promptly, the rig exits cleanly and the device leaves the
// bus.
TEST(Unplug, WhileStreamingEndsTheStreamWithEnodev) {
  for (const char* settings : {"", "unplug=4"}) {
    SCOPED_TRACE(settings);
    Camera camera(settings);
    REQUIRE_READY(camera);
    ASSERT_TRUE(camera.node->Start(FourCc("YUYV"), 1280, 720));
    Frame frame;
    int error = 0;
    ASSERT_TRUE(camera.node->Next(&frame, kFrameSeconds, &error)) << strerror(error);
    const bool selfUnplug = settings[0] != '\0';
    if (!selfUnplug) {
      EXPECT_EQ(camera.rig.Stop(), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    int frames = 1;
    while (camera.node->Next(&frame, kFrameSeconds, &error)) ++frames;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(error, ENODEV) << strerror(error);
    EXPECT_LT(seconds, 20.0) << "the stream took long to end";
    if (selfUnplug) {
      EXPECT_LE(frames, 4);
      EXPECT_EQ(camera.rig.Wait(20), 0);
    }
    EXPECT_TRUE(WaitForUnplug(10));
  }
}

}  // namespace
}  // namespace rig
