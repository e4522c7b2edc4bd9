// The whole USB camera on a socket pair, driven by a test host that
// speaks USB/IP as the kernel's virtual host controller does: control
// transfers, the extension unit and HID reports down to the bridge, a
// negotiated stream read back frame by frame, unlinks, and headers from a
// broken host.
#include <gtest/gtest.h>
#include <linux/usb/video.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <thread>

#include "bulk_host.h"
#include "sim/devices/event_log.h"
#include "sim/devices/video_scene.h"
#include "usb_camera.h"
#include "usbip_connection.h"

namespace lv::usbcam {
namespace {

struct Reply {
  int32_t status = 0;
  std::vector<uint8_t> data;
};

class TestHost {
 public:
  explicit TestHost(int fd) : fd_(fd) {}

  uint32_t Submit(uint32_t ep, bool in, uint32_t length, const SetupPacket* setup,
                  const std::vector<uint8_t>& out = {}) {
    return SubmitAs(++seqnum_, ep, in, length, setup, out);
  }

  // A submit with a seqnum taken with Reserve() earlier.
  uint32_t SubmitAs(uint32_t seqnum, uint32_t ep, bool in, uint32_t length,
                    const SetupPacket* setup, const std::vector<uint8_t>& out = {}) {
    UsbipRequest r;
    r.command = kUsbipCmdSubmit;
    r.seqnum = seqnum;
    r.direction = in ? kUsbipDirIn : kUsbipDirOut;
    r.ep = ep;
    r.transferLength = length;
    if (setup != nullptr) WriteSetup(*setup, r.setup);
    uint8_t h[kUsbipHeaderSize];
    WriteRequest(r, h);
    Write(h, sizeof h);
    if (!in) Write(out.data(), out.size());
    inLength_[r.seqnum] = in;
    return r.seqnum;
  }

  // The seqnum of a transfer to be sent later, after its unlink, as the
  // kernel's sender can order them.
  uint32_t Reserve() { return ++seqnum_; }
  // The host's seqnums continue after `last` (they wrap as the kernel's do).
  void ContinueAfter(uint32_t last) { seqnum_ = last; }

  uint32_t Unlink(uint32_t seqnum) {
    UsbipRequest r;
    r.command = kUsbipCmdUnlink;
    r.seqnum = ++seqnum_;
    r.unlinkSeqnum = seqnum;
    uint8_t h[kUsbipHeaderSize];
    WriteRequest(r, h);
    Write(h, sizeof h);
    return r.seqnum;
  }

  // The next answer; its IN data follows a RET_SUBMIT of an IN transfer.
  bool Next(UsbipReply* reply, std::vector<uint8_t>* data) {
    uint8_t h[kUsbipHeaderSize];
    if (!Read(h, sizeof h) || !ParseReply(h, reply)) return false;
    data->clear();
    if (reply->command == kUsbipRetSubmit && inLength_[reply->seqnum]) {
      data->resize(reply->actualLength);
      if (!Read(data->data(), data->size())) return false;
    }
    return true;
  }

  // Every answer up to and including the RET_SUBMIT of `seqnum`.
  std::vector<UsbipReply> Until(uint32_t seqnum) {
    std::vector<UsbipReply> seen;
    UsbipReply reply;
    std::vector<uint8_t> data;
    while (Next(&reply, &data)) {
      seen.push_back(reply);
      if (reply.command == kUsbipRetSubmit && reply.seqnum == seqnum) return seen;
    }
    ADD_FAILURE() << "the wire ended before the answer to " << seqnum;
    return seen;
  }

  Reply Control(SetupPacket setup, const std::vector<uint8_t>& out = {}) {
    const bool in = setup.DeviceToHost();
    setup.length = in ? setup.length : static_cast<uint16_t>(out.size());
    const uint32_t seqnum = Submit(0, in, setup.length, &setup, out);
    UsbipReply reply;
    Reply r;
    // Answers to transfers submitted before (the stream's) may come first.
    for (;;) {
      if (!Next(&reply, &r.data)) {
        ADD_FAILURE() << "the wire ended";
        break;
      }
      if (reply.seqnum == seqnum) break;
      earlier.push_back(reply);
    }
    r.status = reply.status;
    return r;
  }

  std::vector<UsbipReply> earlier;

  void Write(const void* bytes, size_t count) {
    if (count != 0) {
      ASSERT_EQ(write(fd_, bytes, count), static_cast<ssize_t>(count));
    }
  }
  bool Read(void* bytes, size_t count) {
    auto* p = static_cast<uint8_t*>(bytes);
    while (count > 0) {
      const ssize_t n = read(fd_, p, count);
      if (n <= 0) return false;
      p += n;
      count -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  uint32_t seqnum_ = 0;
  std::map<uint32_t, bool> inLength_;
};

SetupPacket In(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
  return SetupPacket{type, request, value, index, length};
}
SetupPacket Out(uint8_t type, uint8_t request, uint16_t value, uint16_t index) {
  return SetupPacket{type, request, value, index, 0};
}

constexpr uint8_t kClassIn = 0xA1, kClassOut = 0x21;

// A camera serving one end of a socket pair on a thread of its own.
class DeviceTest : public ::testing::Test {
 protected:
  void Start(const std::string& text) {
    ASSERT_TRUE(ParseRigSettings(text, &settings_, nullptr));
    PrepareWorld(settings_, true);
    camera_ = std::make_unique<UsbCamera>(settings_);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    hostFd_ = fds[0];
    host_ = std::make_unique<TestHost>(fds[0]);
    ConnectionOptions options;
    options.unplugAfter = settings_.unplugAfter;
    options.unplug = [this] { unplugged_ = true; };
    options.unplugGrace = std::chrono::milliseconds(3000);
    ASSERT_EQ(pipe(stop_), 0);
    connection_ =
        std::make_unique<UsbipConnection>(fds[1], &camera_->Device(), &camera_->Video(), options);
    deviceFd_ = fds[1];
    thread_ = std::thread([this] { result_ = connection_->Run(stop_[0]); });
  }

  // Ends the wire from the host's side; the device's result.
  int Finish() {
    if (hostFd_ >= 0) {
      shutdown(hostFd_, SHUT_RDWR);
      close(hostFd_);
      hostFd_ = -1;
    }
    if (thread_.joinable()) thread_.join();
    return result_;
  }

  void TearDown() override { Reset(); }

  // Back to no camera, for a test that starts more than one.
  void Reset() {
    Finish();
    if (deviceFd_ >= 0) close(deviceFd_);
    if (stop_[0] >= 0) {
      close(stop_[0]);
      close(stop_[1]);
    }
    deviceFd_ = -1;
    stop_[0] = stop_[1] = -1;
    unplugged_ = false;
    connection_.reset();
    camera_.reset();
  }

  void Configure() {
    ASSERT_EQ(host_->Control(Out(0x00, kRequestSetConfiguration, 1, 0)).status, 0);
  }

  // The bridge command framing of the extension unit with blocks padded
  // to each selector's length.
  int XuSet(uint8_t selector, std::vector<uint8_t> block) {
    block.resize(kXuSelectorLength[selector], 0);
    return host_->Control(Out(kClassOut, UVC_SET_CUR, uint16_t(selector << 8), 0x0300), block)
        .status;
  }
  Reply XuGet(uint8_t selector, uint8_t request = UVC_GET_CUR) {
    return host_->Control(
        In(kClassIn, request, uint16_t(selector << 8), 0x0300, kXuSelectorLength[selector]));
  }
  uint8_t ErrorCode() {
    return host_->Control(In(kClassIn, UVC_GET_CUR, UVC_VC_REQUEST_ERROR_CODE_CONTROL << 8, 0, 1))
        .data.at(0);
  }

  std::vector<std::string> Events(std::initializer_list<std::string_view> prefixes) {
    return sim::Log().Matching(prefixes);
  }

  RigSettings settings_;
  std::unique_ptr<UsbCamera> camera_;
  std::unique_ptr<TestHost> host_;
  std::unique_ptr<UsbipConnection> connection_;
  std::thread thread_;
  int hostFd_ = -1;
  int deviceFd_ = -1;
  int stop_[2] = {-1, -1};
  int result_ = -1;
  std::atomic<bool> unplugged_{false};
};

// Catches standard requests answered wrong: descriptors cut to wLength,
// the configuration kept, an alternate setting the device lacks and an
// unknown request stalled.
TEST_F(DeviceTest, AnswersTheStandardRequests) {
  Start("");
  Reply r = host_->Control(In(0x80, kRequestGetDescriptor, 0x0100, 0, 8));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.data, std::vector<uint8_t>(camera_->Device().DeviceDescriptor().begin(),
                                         camera_->Device().DeviceDescriptor().begin() + 8));
  r = host_->Control(In(0x80, kRequestGetDescriptor, 0x0200, 0, 4096));
  EXPECT_EQ(r.data, camera_->Device().ConfigurationDescriptor());
  Configure();
  r = host_->Control(In(0x80, kRequestGetConfiguration, 0, 0, 1));
  EXPECT_EQ(r.data, std::vector<uint8_t>{1});
  EXPECT_EQ(host_->Control(Out(0x01, kRequestSetInterface, 1, 1)).status, -EPIPE);
  EXPECT_EQ(host_->Control(Out(0x01, kRequestSetInterface, 0, 1)).status, 0);
  EXPECT_EQ(host_->Control(In(0x80, 0x33, 0, 0, 4)).status, -EPIPE);
  EXPECT_EQ(host_->Control(In(0x80, kRequestGetDescriptor, 0x0305, 0, 255)).status, -EPIPE);
  // An IN setup packet on an OUT transfer is no control transfer at all.
  SetupPacket mixed = In(0x80, kRequestGetDescriptor, 0x0100, 0, 18);
  host_->Submit(0, false, 18, &mixed, std::vector<uint8_t>(18, 0));
  UsbipReply reply;
  std::vector<uint8_t> data;
  ASSERT_TRUE(host_->Next(&reply, &data));
  EXPECT_EQ(reply.status, -EPIPE);
  EXPECT_EQ(Finish(), 0);
}

// Catches the extension unit framing the bridge's commands differently
// than a host sends them: a register written and read back through
// padded blocks reaches the bridge chip with exactly the command lengths
// the begins announced (the event lines show them); a get without a
// command and a block of the wrong length stall, and the error code says
// why.
TEST_F(DeviceTest, ExtensionUnitCarriesTheBridgesCommands) {
  Start("");
  Configure();
  EXPECT_EQ(XuGet(4, UVC_GET_LEN).data, (std::vector<uint8_t>{255, 0}));
  EXPECT_EQ(XuGet(1, UVC_GET_INFO).data, std::vector<uint8_t>{0x02});
  EXPECT_EQ(XuGet(2, UVC_GET_INFO).data, std::vector<uint8_t>{0x03});
  EXPECT_EQ(XuGet(3, UVC_GET_MAX).data, std::vector<uint8_t>(6, 0xFF));
  EXPECT_EQ(XuGet(2, UVC_GET_RES).data, (std::vector<uint8_t>{1, 0, 0, 0}));

  sim::Log().Clear();
  ASSERT_EQ(XuSet(1, {4}), 0);
  ASSERT_EQ(XuSet(3, {0x06, 2, 0x34, 0x12}), 0);  // bridge registers 6 and 7
  ASSERT_EQ(XuSet(1, {1}), 0);
  ASSERT_EQ(XuSet(1, {2}), 0);
  ASSERT_EQ(XuSet(2, {0x06, 2}), 0);
  const Reply value = XuGet(2);
  EXPECT_EQ(value.data, (std::vector<uint8_t>{0x34, 0x12, 0, 0}));
  ASSERT_EQ(XuSet(1, {1}), 0);
  EXPECT_EQ(Events({"xu.", "bridge."}),
            (std::vector<std::string>{
                "xu.set 1 1 [04]", "bridge.write 06 2 [34 12]", "xu.set 3 4 [06 02 34 12]",
                "xu.set 1 1 [01]", "xu.set 1 1 [02]", "bridge.read 06 2 [34 12]",
                "xu.set 2 2 [06 02]", "xu.get 2 2 [34 12]", "xu.set 1 1 [01]"}));

  // An I2C read of no bytes has an empty answer: a block of zeros.
  ASSERT_EQ(XuSet(1, {3}), 0);
  ASSERT_EQ(XuSet(4, {0xBA, 0, 1}), 0);
  EXPECT_EQ(XuGet(4).data, std::vector<uint8_t>(255, 0));
  ASSERT_EQ(XuSet(1, {1}), 0);

  EXPECT_EQ(XuGet(2).status, -EPIPE);
  EXPECT_EQ(ErrorCode(), 2);  // wrong state
  EXPECT_EQ(host_->Control(Out(kClassOut, UVC_SET_CUR, 1 << 8, 0x0300), {1, 0}).status, -EPIPE);
  EXPECT_EQ(ErrorCode(), 7);  // invalid request
  EXPECT_EQ(host_->Control(In(kClassIn, UVC_GET_LEN, 6 << 8, 0x0300, 2)).status, -EPIPE);
  EXPECT_EQ(ErrorCode(), 6);  // invalid control
  EXPECT_EQ(host_->Control(In(kClassIn, UVC_GET_CUR, 1 << 8, 0x0900, 1)).status, -EPIPE);
  EXPECT_EQ(ErrorCode(), 5);  // invalid unit
  EXPECT_EQ(XuGet(1, UVC_GET_LEN).status, 0);
  EXPECT_EQ(ErrorCode(), 0);
}

// Catches HID reports that do not reach the bridge or come back in
// another layout: a register read through the command and block reports,
// the block with its report id first; a report whose id disagrees with
// the request stalls.
TEST_F(DeviceTest, HidReportsReachTheBridge) {
  Start("");
  Configure();
  const uint16_t feature = 0x0300;
  EXPECT_EQ(host_->Control(Out(kClassOut, 0x09, feature | 0x87, 2), {0x87, 0, 0x0A, 1, 0}).status,
            0);
  const Reply block = host_->Control(In(kClassIn, 0x01, feature | 0x93, 2, 41));
  ASSERT_EQ(block.status, 0);
  ASSERT_EQ(block.data.size(), 41u);
  EXPECT_EQ(block.data[0], 0x93);
  EXPECT_EQ(block.data[1], 0x5A);
  EXPECT_EQ(host_->Control(Out(kClassOut, 0x09, feature | 0x87, 2), {0x93, 0, 0x0A, 1, 0}).status,
            -EPIPE);
  EXPECT_EQ(host_->Control(In(kClassIn, 0x01, feature | 0x87, 2, 5)).status, -EPIPE);
  EXPECT_EQ(host_->Control(In(kClassIn, 0x01, feature | 0x42, 2, 8)).status, -EPIPE);
  EXPECT_EQ(Events({"hid.set", "hid.get"}),
            (std::vector<std::string>{"hid.set 5 [87 00 0a 01]", "hid.get 41 [93 5a]",
                                      "hid.get 5 failed"}));
}

// Catches a stream a host cannot follow or that is not the scene: a
// negotiated YUY2 stream at 1280 x 720 read back with the host's bulk
// rules gives whole frames, each exactly the scene's frame of its number,
// FID toggling; clearing the halt stops it.
TEST_F(DeviceTest, StreamsTheNegotiatedModeFrameByFrame) {
  Start("fps=1000,payload=32768");
  Configure();
  StreamingControl asked;
  asked.hint = 1;
  asked.formatIndex = 1;
  asked.frameIndex = 2;
  std::vector<uint8_t> block(kStreamingControlSize);
  WriteStreamingControl(asked, block.data());
  ASSERT_EQ(host_->Control(Out(kClassOut, UVC_SET_CUR, UVC_VS_PROBE_CONTROL << 8, 1), block).status,
            0);
  const Reply probe = host_->Control(In(kClassIn, UVC_GET_CUR, UVC_VS_PROBE_CONTROL << 8, 1, 34));
  ASSERT_EQ(probe.data.size(), 34u);
  const StreamingControl agreed = ParseStreamingControl(probe.data.data(), 34);
  EXPECT_EQ(agreed.frameIndex, 2);
  EXPECT_EQ(agreed.maxVideoFrameSize, 1280u * 720 * 2);
  ASSERT_EQ(
      host_->Control(Out(kClassOut, UVC_SET_CUR, UVC_VS_COMMIT_CONTROL << 8, 1), probe.data).status,
      0);

  constexpr uint32_t kTransfer = 16384;
  rig::testing::BulkHost bulk(agreed.maxPayloadTransferSize, kTransfer);
  // Five transfers in flight, as uvcvideo keeps them.
  for (int i = 0; i < 5; ++i) host_->Submit(1, true, kTransfer, nullptr);
  while (bulk.frames.size() < 3) {
    UsbipReply reply;
    std::vector<uint8_t> data;
    ASSERT_TRUE(host_->Next(&reply, &data));
    ASSERT_EQ(reply.status, 0);
    ASSERT_EQ(bulk.Take(data.data(), data.size()), "");
    host_->Submit(1, true, kTransfer, nullptr);
  }
  for (size_t i = 0; i < bulk.frames.size(); ++i) {
    lv::sim::Scene scene;
    scene.Prepare(static_cast<uint32_t>(i + 1), 1280, 720, lv::sim::SensorState{});
    std::vector<uint8_t> row, expected(1280 * 720 * 2);
    lv::sim::WriteYuv422(scene, false, &row, expected.data());
    EXPECT_TRUE(bulk.frames[i].bytes == expected) << "frame " << i + 1;
  }
  // After the stop no transfer is answered: new ones wait until cancelled.
  EXPECT_EQ(host_->Control(Out(0x02, kRequestClearFeature, 0, 0x81)).status, 0);
  const uint32_t waiting[2] = {host_->Submit(1, true, kTransfer, nullptr),
                               host_->Submit(1, true, kTransfer, nullptr)};
  for (uint32_t seqnum : waiting) {
    host_->Unlink(seqnum);
    UsbipReply reply;
    std::vector<uint8_t> data;
    do {
      ASSERT_TRUE(host_->Next(&reply, &data));
      EXPECT_TRUE(reply.command == kUsbipRetUnlink || reply.seqnum < waiting[0])
          << "a transfer answered after the stop";
    } while (reply.command != kUsbipRetUnlink);
    EXPECT_EQ(reply.status, -ECONNRESET);
  }
  EXPECT_FALSE(camera_->Video().Streaming());
  const auto lines = Events({"uvc.", "video.frame 1 "});
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "uvc.commit YUY2 1280x720 10000 32768");
  EXPECT_EQ(lines[1], "video.frame 1 YUY2 1280x720 1843200");
  EXPECT_EQ(lines.back(), "uvc.stop");
}

// Catches transfers that stay pending for ever or are answered twice: a
// held interrupt transfer comes back cancelled when unlinked, an unlink
// of a transfer already answered comes back with status 0.
TEST_F(DeviceTest, UnlinksCancelPendingTransfersOnly) {
  Start("");
  Configure();
  const uint32_t held = host_->Submit(2, true, 64, nullptr);
  const uint32_t unlink = host_->Unlink(held);
  UsbipReply reply;
  std::vector<uint8_t> data;
  ASSERT_TRUE(host_->Next(&reply, &data));
  EXPECT_EQ(reply.command, kUsbipRetUnlink);
  EXPECT_EQ(reply.seqnum, unlink);
  EXPECT_EQ(reply.status, -ECONNRESET);
  host_->Unlink(held);
  ASSERT_TRUE(host_->Next(&reply, &data));
  EXPECT_EQ(reply.status, 0);
  // A bulk OUT endpoint does not exist.
  host_->Submit(3, false, 4, nullptr, {1, 2, 3, 4});
  ASSERT_TRUE(host_->Next(&reply, &data));
  EXPECT_EQ(reply.status, -EPIPE);
}

// Catches an unlink that overtook its transfer on the wire being answered
// as if the transfer were done, and the transfer then served: the kernel
// gives the URB back on the first answer, finds none for the second and
// drops the device. Whatever endpoint it is for, the transfer is cancelled
// (RET_UNLINK -ECONNRESET), never answered and never acted on, the wire
// stays in step, and nothing of it is left for a later unlink to find; an
// unlink of a transfer that never comes is answered 0 once a later one
// shows it will not. The second round's seqnums wrap past 2^32 in between.
TEST_F(DeviceTest, UnlinksThatOvertakeTheirTransfersCancelThem) {
  enum class Kind { kStream, kControlOut, kInterrupt, kNeverSent };
  const char* const names[] = {"stream", "control out", "interrupt", "never sent"};
  for (const uint32_t start : {0u, 0xFFFFFFFDu}) {
    for (const Kind kind : {Kind::kStream, Kind::kControlOut, Kind::kInterrupt, Kind::kNeverSent}) {
      SCOPED_TRACE(std::string(names[static_cast<int>(kind)]) + " after " + std::to_string(start));
      Start("fps=1000");
      host_->ContinueAfter(start);
      Configure();
      std::vector<uint8_t> block(kStreamingControlSize);
      WriteStreamingControl(DefaultStreaming(camera_->Video().Spec()), block.data());
      ASSERT_EQ(
          host_->Control(Out(kClassOut, UVC_SET_CUR, UVC_VS_COMMIT_CONTROL << 8, 1), block).status,
          0);
      sim::Log().Clear();

      const uint32_t target = host_->Reserve();
      const uint32_t unlink = host_->Unlink(target);
      SetupPacket xuSet = Out(kClassOut, UVC_SET_CUR, 1 << 8, 0x0300);
      xuSet.length = 1;
      switch (kind) {
        case Kind::kStream:
          host_->SubmitAs(target, 1, true, 16384, nullptr);
          break;
        case Kind::kControlOut:
          host_->SubmitAs(target, 0, false, 1, &xuSet, {4});
          break;
        case Kind::kInterrupt:
          host_->SubmitAs(target, 2, true, 64, nullptr);
          break;
        case Kind::kNeverSent:
          break;
      }
      // The device serves its streaming transfers in order: the target is
      // answered before this one or never.
      const uint32_t after = host_->Submit(1, true, 16384, nullptr);
      int unlinkAnswers = 0;
      for (const UsbipReply& r : host_->Until(after)) {
        if (r.command == kUsbipRetUnlink) {
          EXPECT_EQ(r.seqnum, unlink);
          EXPECT_EQ(r.status, kind == Kind::kNeverSent ? 0 : -ECONNRESET);
          ++unlinkAnswers;
        } else {
          EXPECT_NE(r.seqnum, target) << "the cancelled transfer was answered";
          EXPECT_EQ(r.status, 0);
        }
      }
      EXPECT_EQ(unlinkAnswers, 1);
      EXPECT_TRUE(Events({"xu."}).empty()) << "a cancelled set reached the extension unit";
      EXPECT_EQ(Events({"usb.unlink-early"}).size(), kind == Kind::kNeverSent ? 0u : 1u);

      const uint32_t again = host_->Unlink(target);
      UsbipReply reply;
      std::vector<uint8_t> data;
      ASSERT_TRUE(host_->Next(&reply, &data));
      EXPECT_EQ(reply.seqnum, again);
      EXPECT_EQ(reply.status, 0) << "the cancelled transfer was still pending";
      EXPECT_EQ(Finish(), 0);
      Reset();
    }
  }
}

// Catches a host that unlinks transfers it never sends making the device
// hold the unlinks without bound: past 64 the oldest is answered (0).
TEST_F(DeviceTest, HoldsOnlySoManyUnlinksOfTransfersNotSent) {
  Start("");
  Configure();
  std::vector<uint32_t> unlinks;
  for (int i = 0; i < 65; ++i) unlinks.push_back(host_->Unlink(host_->Reserve() + 1000));
  pollfd p{hostFd_, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1) << "no unlink was answered";
  UsbipReply reply;
  std::vector<uint8_t> data;
  ASSERT_TRUE(host_->Next(&reply, &data));
  EXPECT_EQ(reply.command, kUsbipRetUnlink);
  EXPECT_EQ(reply.seqnum, unlinks.front());
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(poll(&p, 1, 100), 0) << "more than the oldest unlink was answered";
}

// Catches a broken host crashing the device or making it read what is not
// there: a header it cannot follow ends the connection (result 1) without
// an answer.
TEST_F(DeviceTest, AHeaderItCannotFollowEndsTheConnection) {
  for (uint32_t length : {kMaxTransferLength + 1, 0xFFFFFFF0u}) {
    Start("");
    UsbipRequest r;
    r.command = kUsbipCmdSubmit;
    r.seqnum = 1;
    r.direction = kUsbipDirOut;
    r.transferLength = length;
    uint8_t h[kUsbipHeaderSize];
    WriteRequest(r, h);
    host_->Write(h, sizeof h);
    thread_.join();
    EXPECT_EQ(result_, 1) << length;
    EXPECT_EQ(Events({"usb.protocol"}).size(), 1u) << length;
    Reset();
  }
}

// Catches a device killed by a host that drops the wire while answers are
// on their way (SIGPIPE): the device's write fails and the connection
// ends with result 1.
TEST_F(DeviceTest, AHostThatDropsTheWireEndsTheConnection) {
  Start("fps=1000");
  Configure();
  std::vector<uint8_t> block(kStreamingControlSize);
  WriteStreamingControl(DefaultStreaming(camera_->Video().Spec()), block.data());
  ASSERT_EQ(
      host_->Control(Out(kClassOut, UVC_SET_CUR, UVC_VS_COMMIT_CONTROL << 8, 1), block).status, 0);
  for (int i = 0; i < 64; ++i) host_->Submit(1, true, 16384, nullptr);
  close(hostFd_);
  hostFd_ = -1;
  thread_.join();
  EXPECT_EQ(result_, 1);
}

// Catches an unplug that never comes or never ends: after unplug=N frames
// (or a stop signal) the device asks to be unplugged, and when the host
// closes the wire it ends with result 0.
TEST_F(DeviceTest, UnplugsAfterTheFramesOrOnAStop) {
  Start("fps=1000,unplug=1");
  Configure();
  const StreamingControl commit = DefaultStreaming(camera_->Video().Spec());
  std::vector<uint8_t> block(kStreamingControlSize);
  WriteStreamingControl(commit, block.data());
  ASSERT_EQ(
      host_->Control(Out(kClassOut, UVC_SET_CUR, UVC_VS_COMMIT_CONTROL << 8, 1), block).status, 0);
  rig::testing::BulkHost bulk(commit.maxPayloadTransferSize, 16384);
  for (int i = 0; i < 5; ++i) host_->Submit(1, true, 16384, nullptr);
  while (bulk.frames.empty()) {
    UsbipReply reply;
    std::vector<uint8_t> data;
    ASSERT_TRUE(host_->Next(&reply, &data));
    ASSERT_EQ(bulk.Take(data.data(), data.size()), "");
    host_->Submit(1, true, 16384, nullptr);
  }
  for (int i = 0; i < 300 && !unplugged_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(unplugged_);
  EXPECT_EQ(camera_->Video().FramesSent(), 1u);
  EXPECT_EQ(Finish(), 0);
  Reset();

  Start("");
  ASSERT_EQ(write(stop_[1], "x", 1), 1);
  for (int i = 0; i < 300 && !unplugged_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(unplugged_);
  EXPECT_EQ(Finish(), 0);
}

}  // namespace
}  // namespace lv::usbcam
