// Checks of the USB rig against the kernel's own drivers, run inside the
// qemu guest (scripts/guest-test.sh): uvcvideo and usbhid bind to
// lvusbcam over vhci_hcd, list its modes, stream its scene, reach the
// bridge through the extension unit and the HID feature reports, see it
// unplugged, stay on the bus through many stream starts and stops, and
// pass V4L2's compliance test of a capture node. Each test starts
// its own lvusbcam with the settings it needs and stops it.
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <linux/usb/video.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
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

// The kernel's messages that say the USB/IP connection went down or got
// an answer the host cannot place: the device dropped off the bus.
bool DropsTheDevice(const std::string& message) {
  const char* const signs[] = {"cannot find a urb", "disconnect device", "connection closed",
                               "connection reset",  "sendmsg failed",    "received pdu size"};
  for (const char* sign : signs) {
    if (message.find(sign) != std::string::npos) return true;
  }
  // An unlink answered as done while the transfer was still pending; the
  // transfer's own answer follows and finds no URB.
  const std::string done = "urb->status 0";
  return message.size() >= done.size() &&
         message.compare(message.size() - done.size(), done.size(), done) == 0;
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Catches the rig dropping off the bus when a stream's stop races its
// transfers: stream starts and stops, each stop at another point of the
// stream (at once, after the first frame, some milliseconds in), each
// cancelling the transfers in flight, with the HID interface's interrupt
// transfer started and cancelled (hidraw opened and closed) between them.
// Small transfers keep many of them completing and resubmitted while a
// stop cancels them, so that now and then an unlink overtakes its transfer
// on the wire (the rig's log counts them; a busy host makes them more
// frequent). The kernel never drops the device or meets an answer it
// cannot place, the rig keeps running, and a stream after them still
// brings whole frames.
TEST(Stress, StreamStartsAndStopsKeepTheRigOnTheBus) {
  Camera camera("payload=2048");
  REQUIRE_READY(camera);
  const std::string hidraw = WaitForHidraw(kEnumerateSeconds);
  ASSERT_FALSE(hidraw.empty()) << "no hidraw node";
  KernelLog kernel;
  ASSERT_TRUE(kernel.Open()) << "no /dev/kmsg";
  std::vector<std::string> drops;
  // As many as fit in the time, up to a number that takes about 15 s on
  // an idle machine.
  constexpr int kMostStarts = 200;
  const auto budget = std::chrono::seconds(25);
  const auto started = std::chrono::steady_clock::now();
  int starts = 0;
  int frames = 0;
  while (starts < kMostStarts && drops.empty() &&
         std::chrono::steady_clock::now() - started < budget) {
    ASSERT_TRUE(camera.node->Start(FourCc("YUYV"), 1280, 720)) << "start " << starts << " failed";
    if (starts % 3 == 1) {
      Frame frame;
      int error = 0;
      ASSERT_TRUE(camera.node->Next(&frame, kFrameSeconds, &error))
          << "start " << starts << ": " << strerror(error);
      ++frames;
    } else if (starts % 3 == 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5 * (starts % 7)));
    }
    camera.node->StopStreaming();
    const int hid = open(hidraw.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(hid, 0) << hidraw << ": " << strerror(errno);
    close(hid);
    ++starts;
    for (const std::string& message : kernel.Take()) {
      if (DropsTheDevice(message)) drops.push_back(message);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_TRUE(drops.empty()) << "the kernel dropped the rig:\n" << Joined(drops);
  EXPECT_FALSE(kernel.Lost()) << "kernel messages were lost before they were read";
  EXPECT_GE(starts, 20) << "too few stream starts to mean anything";
  ASSERT_TRUE(camera.rig.Running()) << "lvusbcam ended";

  ASSERT_TRUE(camera.node->Start(FourCc("YUYV"), 1280, 720));
  Frame frame;
  int error = 0;
  ASSERT_TRUE(camera.node->Next(&frame, kFrameSeconds, &error)) << strerror(error);
  EXPECT_GT(Yuy2Signature(frame.bytes, 1280, 720), 0) << "the frame after the stops is not whole";
  camera.node->StopStreaming();
  std::printf(
      "  %d stream starts and stops in %.1f s (%d frames); %zu transfers cancelled "
      "before they reached the rig\n",
      starts, seconds, frames, CountLines(camera.rig.LogLines(), "usb.unlink-early "));
}

// Catches a device that V4L2's compliance test of a capture node
// finds at fault: v4l2-compliance through uvcvideo, streaming included,
// fails nothing but what uvcvideo decides without asking the device. This
// kernel's uvcvideo lets a file handle that gave its buffers back
// (REQBUFS 0) start no stream until it takes the queue again, so STREAMON
// says EBUSY (its own ownership of the queue) where the test wants the
// EINVAL of a queue without buffers, and every MMAP test stops at that
// check, for any camera. Whether the kernel at hand does is asked first,
// and the rig's log shows that the question never reached the device.
TEST(Compliance, V4l2ComplianceFailsOnlyWhereTheDriverDecides) {
  Camera camera("");
  REQUIRE_READY(camera);
  const size_t requests = CountLines(camera.rig.LogLines(), "usb.");
  v4l2_requestbuffers none{};
  none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  none.memory = V4L2_MEMORY_MMAP;
  ASSERT_EQ(ioctl(camera.node->Fd(), VIDIOC_REQBUFS, &none), 0) << strerror(errno);
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  const int streamon = ioctl(camera.node->Fd(), VIDIOC_STREAMON, &type) == 0 ? 0 : errno;
  ASSERT_TRUE(streamon == EBUSY || streamon == EINVAL) << "STREAMON without buffers: " << streamon;
  const bool driverRefuses = streamon == EBUSY;
  EXPECT_EQ(CountLines(camera.rig.LogLines(), "usb."), requests)
      << "STREAMON without buffers reached the device";
  // The test streams the node's current format and waits 2 s at most for
  // each frame: the quickest mode keeps a busy machine under TCG within that.
  v4l2_format quick{};
  quick.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  quick.fmt.pix.width = 1280;
  quick.fmt.pix.height = 720;
  quick.fmt.pix.pixelformat = FourCc("YUYV");
  quick.fmt.pix.field = V4L2_FIELD_NONE;
  ASSERT_EQ(ioctl(camera.node->Fd(), VIDIOC_S_FMT, &quick), 0) << strerror(errno);
  camera.node.reset();

  std::string output;
  const int status = RunProgram({"v4l2-compliance", "-d", camera.path, "-s", "20"}, 300, &output);
  ASSERT_NE(status, 127) << "no v4l2-compliance";
  ASSERT_NE(status, -1) << "v4l2-compliance did not finish:\n" << output;
  const std::regex result(R"(test ([^:\n]+): (OK|FAIL))");
  const std::regex check(R"(fail: [^:\n]+: ([^\n]*))");
  const std::regex total(
      R"(Total for .*: (\d+), Succeeded: (\d+), Failed: (\d+), Warnings: (\d+))");
  std::vector<std::string> failed;
  int mmap = 0;
  for (std::sregex_iterator m(output.begin(), output.end(), result), end; m != end; ++m) {
    const std::string name = (*m)[1];
    if (name.rfind("MMAP", 0) == 0) ++mmap;
    if ((*m)[2] == "FAIL") failed.push_back(name);
  }
  std::vector<std::string> checks;
  for (std::sregex_iterator m(output.begin(), output.end(), check), end; m != end; ++m) {
    checks.push_back((*m)[1]);
  }
  std::smatch totals;
  ASSERT_TRUE(std::regex_search(output, totals, total)) << "no result:\n" << output;
  std::printf("  v4l2-compliance: %s (the driver %s STREAMON without buffers)\n",
              totals[0].str().c_str(), driverRefuses ? "refuses" : "checks");
  EXPECT_GT(mmap, 0) << "no MMAP streaming test ran:\n" << output;
  for (const std::string& name : failed) {
    EXPECT_TRUE(driverRefuses && name.rfind("MMAP", 0) == 0) << "failed: " << name;
  }
  for (const std::string& c : checks) {
    EXPECT_EQ(c, "node->streamon(q.g_type()) != EINVAL") << "a check the driver alone cannot fail";
  }
  EXPECT_EQ(static_cast<int>(failed.size()), driverRefuses ? mmap : 0) << output;
  EXPECT_EQ(std::stoi(totals[3]), static_cast<int>(failed.size()));
  EXPECT_EQ(std::stoi(totals[1]), std::stoi(totals[2]) + std::stoi(totals[3]));
}

}  // namespace
}  // namespace rig
