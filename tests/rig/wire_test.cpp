// The USB/IP headers, the probe/commit block, the rig's settings and the
// controller's port listing: the byte layouts the kernel reads and
// writes, checked against hand-made bytes.
#include <gtest/gtest.h>

#include <cerrno>

#include "rig_settings.h"
#include "usbip_wire.h"
#include "uvc_streaming.h"
#include "vhci.h"

namespace lv::usbcam {
namespace {

// A CMD_SUBMIT as vhci_hcd sends it: seqnum 0x01020304, devid 0x00010002,
// IN, endpoint 0, 18 bytes, GET_DESCRIPTOR(device).
const uint8_t kSubmit[48] = {
    0, 0, 0, 1, 1, 2, 3, 4, 0, 1, 0, 2, 0, 0, 0, 1,  // command seqnum devid direction
    0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 18,             // ep, flags, length
    0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,  // start frame, packets (-1),
                                                     // interval
    0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00,  // setup
};

// Catches a field read from the wrong offset or in the wrong byte order.
TEST(UsbipWire, ParsesTheKernelsSubmit) {
  UsbipRequest r;
  ASSERT_EQ(ParseRequest(kSubmit, &r), ParseResult::kOk);
  EXPECT_EQ(r.command, kUsbipCmdSubmit);
  EXPECT_EQ(r.seqnum, 0x01020304u);
  EXPECT_EQ(r.devid, 0x00010002u);
  EXPECT_EQ(r.direction, kUsbipDirIn);
  EXPECT_EQ(r.ep, 0u);
  EXPECT_EQ(r.transferFlags, 0x200u);
  EXPECT_EQ(r.transferLength, 18u);
  const SetupPacket s = ParseSetup(r.setup);
  EXPECT_EQ(s.requestType, 0x80);
  EXPECT_EQ(s.request, 0x06);
  EXPECT_EQ(s.value, 0x0100);
  EXPECT_EQ(s.index, 0);
  EXPECT_EQ(s.length, 18);
  // Written back, the same bytes (the interval is not kept).
  uint8_t again[48];
  WriteRequest(r, again);
  EXPECT_EQ(std::vector<uint8_t>(again, again + 48), std::vector<uint8_t>(kSubmit, kSubmit + 48));
}

// Catches a header from the host that the device would act on although
// it cannot be followed: a direction that is neither, an endpoint past
// 15, an absurd length, isochronous packets, an unknown command.
TEST(UsbipWire, RefusesHeadersItCannotFollow) {
  struct Case {
    size_t offset;
    uint32_t value;
    ParseResult result;
  };
  const Case cases[] = {
      {12, 2, ParseResult::kBadField},                       // direction
      {16, 16, ParseResult::kBadField},                      // endpoint
      {24, kMaxTransferLength + 1, ParseResult::kBadField},  // transfer length
      {24, 0x80000000u, ParseResult::kBadField},             // a negative length
      {32, 3, ParseResult::kBadField},                       // isochronous packets
      {0, 7, ParseResult::kUnknownCommand},
      {32, 0, ParseResult::kOk},
  };
  for (const Case& c : cases) {
    uint8_t h[48];
    std::copy(kSubmit, kSubmit + 48, h);
    h[c.offset] = static_cast<uint8_t>(c.value >> 24);
    h[c.offset + 1] = static_cast<uint8_t>(c.value >> 16);
    h[c.offset + 2] = static_cast<uint8_t>(c.value >> 8);
    h[c.offset + 3] = static_cast<uint8_t>(c.value);
    UsbipRequest r;
    EXPECT_EQ(ParseRequest(h, &r), c.result) << c.offset << " " << c.value;
  }
}

// Catches answers the kernel would match to the wrong URB or misread.
TEST(UsbipWire, AnswersInTheKernelsLayout) {
  uint8_t h[48];
  WriteRetSubmit(0x0A0B0C0D, -EPIPE, 0x1234, h);
  const std::vector<uint8_t> submit(h, h + 48);
  std::vector<uint8_t> expected(48, 0);
  expected[3] = 3;
  expected[4] = 0x0A, expected[5] = 0x0B, expected[6] = 0x0C, expected[7] = 0x0D;
  expected[20] = 0xFF, expected[21] = 0xFF, expected[22] = 0xFF, expected[23] = 0xE0;  // -32
  expected[26] = 0x12, expected[27] = 0x34;
  EXPECT_EQ(submit, expected);
  WriteRetUnlink(5, -ECONNRESET, h);
  UsbipReply reply;
  ASSERT_TRUE(ParseReply(h, &reply));
  EXPECT_EQ(reply.command, kUsbipRetUnlink);
  EXPECT_EQ(reply.seqnum, 5u);
  EXPECT_EQ(reply.status, -ECONNRESET);
}

// Catches probe/commit fields at the wrong offsets: a UVC 1.1 block made
// by hand reads back field by field and writes back to the same bytes.
TEST(StreamingControl, ReadsAndWritesTheUvcLayout) {
  uint8_t b[kStreamingControlSize] = {
      0x01, 0x00, 2,    1,    0x15, 0x16, 0x05, 0x00, 0,    0,    0,    0,    0x10, 0x27, 0, 0, 0,
      0,    0x00, 0x48, 0x3F, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x6C, 0xDC, 0x02, 3,    0, 0, 0};
  const StreamingControl c = ParseStreamingControl(b, sizeof b);
  EXPECT_EQ(c.hint, 1);
  EXPECT_EQ(c.formatIndex, 2);
  EXPECT_EQ(c.frameIndex, 1);
  EXPECT_EQ(c.frameInterval, 333333u);
  EXPECT_EQ(c.compQuality, 10000);
  EXPECT_EQ(c.maxVideoFrameSize, 4147200u);
  EXPECT_EQ(c.maxPayloadTransferSize, 32768u);
  EXPECT_EQ(c.clockFrequency, 48000000u);
  EXPECT_EQ(c.framingInfo, 3);
  uint8_t again[kStreamingControlSize] = {};
  WriteStreamingControl(c, again);
  EXPECT_EQ(std::vector<uint8_t>(again, again + 34), std::vector<uint8_t>(b, b + 34));
  // A UVC 1.0 block: the fields past byte 26 are zero, not read past it.
  const StreamingControl old = ParseStreamingControl(b, kStreamingControlSize10);
  EXPECT_EQ(old.maxPayloadTransferSize, 32768u);
  EXPECT_EQ(old.clockFrequency, 0u);
}

// Catches a proposal answered with a mode the camera lacks: an unknown
// format or frame becomes the default, an interval the nearest offered;
// the sizes and the clock are always the device's.
TEST(StreamingControl, NegotiatesTheNearestMode) {
  const StreamingSpec spec = CameraStreaming(StreamFormat::kMjpg, 30, 32768, 85);
  struct Case {
    uint8_t format, frame;
    uint32_t interval;
    uint8_t wantFormat, wantFrame;
  };
  const Case cases[] = {
      {1, 2, 333333, 1, 2}, {2, 1, 0, 2, 1},  {0, 1, 0, 2, 1},
      {3, 2, 999, 2, 2},    {1, 0, 50, 1, 1}, {1, 9, 0, 1, 1},
  };
  for (const Case& c : cases) {
    StreamingControl asked;
    asked.formatIndex = c.format;
    asked.frameIndex = c.frame;
    asked.frameInterval = c.interval;
    asked.maxVideoFrameSize = 1;
    asked.maxPayloadTransferSize = 99;
    const StreamingControl got = Negotiate(spec, asked);
    SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.frame));
    EXPECT_EQ(got.formatIndex, c.wantFormat);
    EXPECT_EQ(got.frameIndex, c.wantFrame);
    EXPECT_EQ(got.frameInterval, 333333u);
    const FrameSpec& frame = FrameOf(spec, got);
    const uint32_t pixels = uint32_t{frame.width} * frame.height;
    EXPECT_EQ(got.maxVideoFrameSize, pixels * (c.wantFormat == 1 ? 2 : 3));
    EXPECT_EQ(got.maxPayloadTransferSize, 32768u);
    EXPECT_EQ(got.clockFrequency, 48000000u);
    EXPECT_EQ(got.compQuality, c.wantFormat == 2 ? 8500 : 0);
  }
  EXPECT_EQ(DefaultStreaming(spec).formatIndex, 2);
  EXPECT_EQ(DefaultStreaming(CameraStreaming(StreamFormat::kYuy2, 12, 512, 85)).frameInterval,
            833333u);
}

// Catches settings misread or silently ignored: the rig's keys, the
// simulated camera's keys that a USB device shares, and the ones that
// cannot apply, which are refused.
TEST(RigSettings, ReadsTheSharedAndTheRigsOwnKeys) {
  RigSettings s;
  std::vector<std::string> problems;
  ASSERT_TRUE(
      ParseRigSettings("channel=xu,format=mjpg,quality=40,fps=12,short=3,unplug=7,payload=512,"
                       "fault=xu.set:1:2,fault=bridge.read 05,serial=LV-0042_a,tint=3",
                       &s, &problems));
  EXPECT_EQ(s.serial, "LV-0042_a");
  EXPECT_EQ(s.tint, 3);
  EXPECT_TRUE(s.extensionUnit);
  EXPECT_FALSE(s.hid);
  EXPECT_EQ(s.defaultFormat, StreamFormat::kMjpg);
  EXPECT_EQ(s.camera.quality, 40);
  EXPECT_EQ(s.camera.fps, 12);
  EXPECT_EQ(s.shortEvery, 3);
  EXPECT_EQ(s.unplugAfter, 7);
  EXPECT_EQ(s.payloadSize, 512u);
  ASSERT_EQ(s.faults.size(), 2u);
  EXPECT_EQ(s.faults[0].name, "xu.set");
  EXPECT_EQ(s.faults[0].count, 1);
  EXPECT_EQ(s.faults[0].skip, 2);
  EXPECT_EQ(s.faults[1].name, "bridge.read 05");
  EXPECT_EQ(s.faults[1].count, -1);

  RigSettings defaults;
  ASSERT_TRUE(ParseRigSettings("", &defaults, nullptr));
  EXPECT_TRUE(defaults.extensionUnit && defaults.hid);
  EXPECT_EQ(defaults.defaultFormat, StreamFormat::kYuy2);

  for (const char* bad :
       {"channel=ks", "channel=usb", "format=uyvy", "devices=2", "replay=/tmp", "payload=10",
        "short=x", "fault=", "fault=a:b", "speed=9", "fps=0", "serial=", "serial=a b",
        "serial=123456789012345678901234567890123", "tint=8"}) {
    RigSettings untouched;
    untouched.shortEvery = 99;
    std::vector<std::string> why;
    EXPECT_FALSE(ParseRigSettings(bad, &untouched, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
    EXPECT_EQ(untouched.shortEvery, 99) << bad;
  }
}

// Catches attaching to a port in use, or to a superspeed port: the first
// free high-speed port of either listing format, none when all are used
// or the text is no listing.
TEST(Vhci, FindsTheFirstFreeHighSpeedPort) {
  const std::string listing =
      "hub port sta spd dev      sockfd local_busid\n"
      "hs  0000 006 003 00010002 000003 1-1\n"
      "hs  0001 004 000 00000000 000000 0-0\n"
      "ss  0002 004 000 00000000 000000 0-0\n";
  EXPECT_EQ(FreeHighSpeedPort(listing), 1);
  const std::string busy =
      "hub port sta spd dev      sockfd local_busid\n"
      "hs  0000 006 003 00010002 000003 1-1\n"
      "ss  0001 004 000 00000000 000000 0-0\n";
  EXPECT_EQ(FreeHighSpeedPort(busy), -1);
  const std::string older =
      "port sta spd dev      socket           local_busid\n"
      "0000 006 003 00010002 ffff8800c5a7bb80 1-1\n"
      "0001 004 000 00000000 0000000000000000 0-0\n";
  EXPECT_EQ(FreeHighSpeedPort(older), 1);
  EXPECT_EQ(FreeHighSpeedPort("no such thing\n"), -1);
  EXPECT_EQ(FreeHighSpeedPort(""), -1);
}

}  // namespace
}  // namespace lv::usbcam
