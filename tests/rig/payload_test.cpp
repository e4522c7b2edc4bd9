// The packing of frames into bulk transfers, read back the way a UVC host
// reads a bulk stream.
#include <gtest/gtest.h>

#include <numeric>

#include "bulk_host.h"
#include "uvc_payload.h"

namespace lv::usbcam {
namespace {

using rig::testing::BulkHost;

std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 9));
  return bytes;
}

// Sends `frames` through a packer into a host taking transfers of
// `transfer` bytes; returns what the host saw (or fails the test).
std::vector<rig::testing::HostFrame> RoundTrip(uint32_t maxPayload, uint32_t transfer,
                                               const std::vector<std::vector<uint8_t>>& frames) {
  PayloadPacker packer;
  packer.Start(maxPayload);
  BulkHost host(maxPayload, transfer);
  std::vector<uint8_t> buffer(transfer);
  uint32_t pts = 1000;
  for (const auto& frame : frames) {
    packer.BeginFrame(frame.data(), frame.size(), pts);
    int transfers = 0;
    while (packer.Busy()) {
      const size_t n = packer.Fill(buffer.data(), buffer.size());
      const std::string broken = host.Take(buffer.data(), n);
      EXPECT_EQ(broken, "") << "transfer " << transfers;
      if (!broken.empty() || ++transfers > 100000) return {};
    }
    EXPECT_FALSE(host.InPayload()) << "the frame's last payload did not end";
    pts += 33333;
  }
  return host.frames;
}

// Catches frames that a host reassembles wrong: lost or doubled bytes, a
// payload the host cannot see the end of (the last payload ending right at
// a transfer's end needs a zero-length transfer), EOF or FID wrong, a
// header split from its payload. Payloads of one transfer, of several, and
// of a size that is no multiple of the transfer.
TEST(PayloadPacker, HostsReassembleEveryFrameExactly) {
  struct Case {
    uint32_t maxPayload;
    uint32_t transfer;
    size_t length;
  };
  const Case cases[] = {
      {32768, 16384, 1280 * 720 * 2},             // payloads span two transfers
      {16384, 16384, 1280 * 720 * 2},             // one payload, one transfer
      {1000, 512, 4096},                          // spans two, the second short
      {32768, 16384, (32768 - 6) + (16384 - 6)},  // the last ends on a transfer's end
      {16384, 16384, 16384 - 6},                  // one full-size payload
      {32768, 16384, 100},
      {32768, 16384, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.maxPayload) + "/" + std::to_string(c.transfer) + "/" +
                 std::to_string(c.length));
    const std::vector<std::vector<uint8_t>> frames = {Pattern(c.length, 1), Pattern(c.length, 2),
                                                      Pattern(c.length, 3)};
    const auto seen = RoundTrip(c.maxPayload, c.transfer, frames);
    ASSERT_EQ(seen.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(seen[i].bytes == frames[i]) << "frame " << i;
      EXPECT_EQ(seen[i].fid, i % 2) << "frame " << i;
      EXPECT_EQ(seen[i].pts, 1000 + 33333 * i);
      const size_t room = c.maxPayload - kPayloadHeaderSize;
      EXPECT_EQ(static_cast<size_t>(seen[i].payloads),
                std::max<size_t>(1, (c.length + room - 1) / room));
    }
  }
}

// Catches a transfer too small for a header making the packer write past
// it or lose its place: nothing is sent, and the next proper transfer
// starts the frame.
TEST(PayloadPacker, TransferTooSmallForAHeaderCarriesNothing) {
  PayloadPacker packer;
  packer.Start(1024);
  const std::vector<uint8_t> frame = Pattern(3000, 9);
  packer.BeginFrame(frame.data(), frame.size(), 7);
  uint8_t tiny[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(packer.Fill(tiny, sizeof tiny), 0u);
  EXPECT_EQ(tiny[0], 0xAA);
  EXPECT_TRUE(packer.Busy());
  BulkHost host(1024, 1024);
  std::vector<uint8_t> buffer(1024);
  while (packer.Busy()) {
    const size_t n = packer.Fill(buffer.data(), buffer.size());
    ASSERT_EQ(host.Take(buffer.data(), n), "");
  }
  ASSERT_EQ(host.frames.size(), 1u);
  EXPECT_TRUE(host.frames[0].bytes == frame);
}

}  // namespace
}  // namespace lv::usbcam
