#include <gtest/gtest.h>
#include <lumenvista/hdcam.h>

#include <cstring>
#include <vector>

#include "image_helpers.h"
#include "imaging/channel_means.h"
#include "imaging/crop.h"
#include "imaging/frame_checks.h"
#include "imaging/intensity.h"
#include "imaging/shift.h"

namespace lv {
namespace {

using test::FillRandom;
using test::FrameBuffer;
using test::TestImage;

// ---- CropToRegion ----------------------------------------------------------

// The image's own size is a no-op whatever x and y say (x = 10 would lie
// outside); a smaller rectangle moves its rows to the start and the header
// follows, keeping data, format and flags.
TEST(CropToRegion, OwnSizeIsANoOpAndRegionsMoveToTheStart) {
  FrameBuffer frame(6, 4, 3);
  FillRandom(frame.bytes, 1, frame.headerLength);
  frame.Header()->resolutionIndex = 1;
  frame.Header()->processed = 1;
  frame.Header()->mean1 = 77;
  const std::vector<uint8_t> before = frame.bytes;
  const ImageRef image = BlockImage(frame.Block());

  EXPECT_TRUE(CropToRegion(image, 10, 0, 6, 4));
  EXPECT_EQ(frame.bytes, before);

  std::vector<uint8_t> expected;
  for (int y = 1; y < 4; ++y) {
    for (int x = 2; x < 5; ++x) {
      for (int k = 0; k < 3; ++k) expected.push_back(before[512 + y * 18 + x * 3 + k]);
    }
  }
  ASSERT_TRUE(CropToRegion(image, 2, 1, 3, 3));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.Pixels()));
  const HdFrameHeader& h = *frame.Header();
  EXPECT_EQ(h.width, 3);
  EXPECT_EQ(h.height, 3);
  EXPECT_EQ(h.lineBytes, 9);
  EXPECT_EQ(h.data, 512u);
  EXPECT_EQ(h.dataEnd, 512u + 27);
  EXPECT_EQ(h.channels, 3);
  EXPECT_EQ(h.resolutionIndex, 1);
  EXPECT_EQ(h.processed, 1);
  EXPECT_EQ(h.mean1, 77);
}

// A rectangle reaching outside the image is refused untouched instead of
// copying bytes from beyond the pixels.
TEST(CropToRegion, RefusesRectanglesOutsideTheImage) {
  const int rects[][4] = {{-1, 0, 2, 2}, {0, -2, 2, 2}, {5, 0, 2, 2},
                          {0, 3, 2, 2},  {0, 0, 0, 2},  {0, 0, 2, -1}};
  for (const auto& r : rects) {
    FrameBuffer frame(6, 4, 1);
    FillRandom(frame.bytes, 2, frame.headerLength);
    const std::vector<uint8_t> before = frame.bytes;
    EXPECT_FALSE(CropToRegion(BlockImage(frame.Block()), r[0], r[1], r[2], r[3]));
    EXPECT_EQ(frame.bytes, before);
  }
}

// ---- Channel means and HdCalcAverage --------------------------------------

// Samples 0 and 4 average to 2 (the 0 counts as 0) and the 0 becomes 1;
// one channel gives all three means the same value.
TEST(HdCalcAverage, CountsZeroAsZeroThenRaisesItToOne) {
  FrameBuffer frame(2, 1, 1);
  frame.Pixels()[0] = 0;
  frame.Pixels()[1] = 4;
  ASSERT_EQ(HdCalcAverage(frame.Block()), 0);
  EXPECT_EQ(frame.Header()->mean0, 2);
  EXPECT_EQ(frame.Header()->mean1, 2);
  EXPECT_EQ(frame.Header()->mean2, 2);
  EXPECT_EQ(frame.Pixels()[0], 1);
  EXPECT_EQ(frame.Pixels()[1], 4);
}

// Three channels are averaged separately (catches mixed-up channel sums);
// 16-bit samples are measured by their high byte, and a zero high byte is
// raised to 1.
TEST(ComputeChannelMeans, PerChannelAndHighByteOfSixteenBits) {
  TestImage colour(2, 2, 3);
  const uint8_t pixels[] = {10, 100, 0, 20, 110, 0, 30, 120, 0, 40, 130, 8};
  std::memcpy(colour.pixels.data(), pixels, sizeof pixels);
  ComputeChannelMeans(colour.Ref());
  EXPECT_EQ(colour.header.mean0, 25);
  EXPECT_EQ(colour.header.mean1, 115);
  EXPECT_EQ(colour.header.mean2, 2);
  EXPECT_EQ(colour.pixels[2], 1);
  EXPECT_EQ(colour.pixels[11], 8);

  TestImage wide(2, 1, 1, 16);
  wide.SetSample16(0, 0x0AFF);
  wide.SetSample16(1, 0x00FF);
  ComputeChannelMeans(wide.Ref());
  EXPECT_EQ(wide.header.mean0, 5);  // (0x0A + 0) / 2
  EXPECT_EQ(wide.Sample16(1), 0x01FF);
}

// An image without pixels leaves the header alone (no division by zero).
TEST(ComputeChannelMeans, EmptyImageChangesNothing) {
  TestImage empty(0, 5, 3);
  empty.header.mean0 = 9;
  ComputeChannelMeans(empty.Ref());
  EXPECT_EQ(empty.header.mean0, 9);
}

// A fourth magic byte that differs is refused with -4 and nothing changes;
// a header whose pixels cannot be followed inside a frame buffer is refused
// with -2.
TEST(HdCalcAverage, RefusesForeignAndMalformedBuffers) {
  FrameBuffer frame(2, 2, 1);
  frame.Header()->magic[3] = 'N';
  const std::vector<uint8_t> before = frame.bytes;
  EXPECT_EQ(HdCalcAverage(frame.Block()), -4);
  EXPECT_EQ(frame.bytes, before);

  struct Case {
    const char* what;
    void (*spoil)(HdFrameHeader*);
  };
  const Case cases[] = {
      {"rows shorter than their pixels", [](HdFrameHeader* h) { h->lineBytes = 1; }},
      {"pixels inside the header", [](HdFrameHeader* h) { h->data = 20; }},
      {"pixels past a frame buffer",
       [](HdFrameHeader* h) { h->data = static_cast<uint32_t>(kFrameBlockBytes) - 3; }},
      {"no channels", [](HdFrameHeader* h) { h->channels = 0; }},
  };
  for (const Case& c : cases) {
    FrameBuffer bad(2, 2, 1);
    c.spoil(bad.Header());
    const std::vector<uint8_t> saved = bad.bytes;
    EXPECT_EQ(HdCalcAverage(bad.Block()), -2) << c.what;
    EXPECT_EQ(HdShiftOperation(bad.Block(), 1), -2) << c.what;
    EXPECT_EQ(bad.bytes, saved) << c.what;
  }
  EXPECT_EQ(HdCalcAverage(nullptr), -2);
}

// Depths other than 8 bits are 16-bit samples to the means and the shift: a
// 12-bit frame is measured by its high bytes and shifted as words. Its block
// holds exactly the two words, so a wider read is an AddressSanitizer
// report.
TEST(HdCalcAverage, TwelveBitSamplesAreSixteenBitWords) {
  FrameBuffer frame(2, 1, 1, 12, 512, 1);
  const uint16_t samples[2] = {0x0A00, 0x0400};
  std::memcpy(frame.Pixels(), samples, sizeof samples);
  ASSERT_EQ(HdCalcAverage(frame.Block()), 0);
  EXPECT_EQ(frame.Header()->mean0, 7);
  ASSERT_EQ(HdShiftOperation(frame.Block(), 4), 0);
  uint16_t shifted[2];
  std::memcpy(shifted, frame.Pixels(), sizeof shifted);
  EXPECT_EQ(shifted[0], 0xA000);
  EXPECT_EQ(shifted[1], 0x4000);
}

// Rows padded beyond their pixels: the point intensity steps rows by
// lineBytes; the means, the shift and the region intensity take width x
// height pixels one after another from the data address, as they are
// defined to.
TEST(StandAloneImages, PaddedRowsAreFollowed) {
  // 4 x 4 one channel, rows 8 bytes apart: the block holds all four rows.
  FrameBuffer frame(4, 4, 1, 8, 512, 16);
  frame.Header()->lineBytes = 8;
  for (int i = 0; i < 32; ++i) frame.Pixels()[i] = static_cast<uint8_t>(10 + i);
  EXPECT_EQ(HdGetPointIntensity(1, 2, frame.Block()), 10 + 2 * 8 + 1);
  EXPECT_EQ(HdGetPointIntensity(3, 3, frame.Block()), 10 + 3 * 8 + 3);

  // Packed 4 x 4 mosaic in the first 16 bytes: sites 10 + offset.
  float mean, q1, q2, q3, q4;
  ASSERT_EQ(HdGetImageIntensity(frame.Block(), 0, 0, 4, 4, &mean, &q1, &q2, &q3, &q4), 0);
  EXPECT_FLOAT_EQ(q1, 10 + (0 + 2 + 8 + 10) / 4.0f);
  EXPECT_FLOAT_EQ(q4, 10 + (5 + 7 + 13 + 15) / 4.0f);

  ASSERT_EQ(HdCalcAverage(frame.Block()), 0);
  EXPECT_EQ(frame.Header()->mean0, (10 + 25) / 2);  // the first 16 bytes
  ASSERT_EQ(HdShiftOperation(frame.Block(), -1), 0);
  EXPECT_EQ(frame.Pixels()[15], 25 / 2);
  EXPECT_EQ(frame.Pixels()[16], 26);  // beyond width x height samples
}

// ---- ShiftSamples and HdShiftOperation ------------------------------------

// Left shifts saturate, right shifts truncate, and a shift outside -8..8 is
// refused with the samples unchanged.
TEST(ShiftSamples, SaturatesTruncatesAndRefusesLargeShifts) {
  struct Case {
    int bits, shift;
    std::vector<uint32_t> in, out;
    int32_t result;
  };
  const Case cases[] = {
      {8, 1, {100, 200}, {200, 255}, 0},
      {8, -2, {100, 200}, {25, 50}, 0},
      {8, 9, {100, 200}, {100, 200}, -2},
      {8, -9, {100, 200}, {100, 200}, -2},
      {8, 0, {100, 200}, {100, 200}, 0},
      {8, 8, {0, 1}, {0, 255}, 0},
      {16, 4, {0x0FFF, 0x1000}, {0xFFF0, 0xFFFF}, 0},
      {16, -8, {0xABCD, 0x00FF}, {0x00AB, 0}, 0},
  };
  for (const Case& c : cases) {
    TestImage image(2, 1, 1, c.bits);
    for (size_t i = 0; i < 2; ++i) {
      if (c.bits == 8)
        image.pixels[i] = static_cast<uint8_t>(c.in[i]);
      else
        image.SetSample16(i, static_cast<uint16_t>(c.in[i]));
    }
    EXPECT_EQ(ShiftSamples(image.Ref(), c.shift), c.result) << c.bits << " " << c.shift;
    for (size_t i = 0; i < 2; ++i) {
      const uint32_t got = c.bits == 8 ? image.pixels[i] : image.Sample16(i);
      EXPECT_EQ(got, c.out[i]) << c.bits << " " << c.shift << " sample " << i;
    }
  }
}

// The export covers every sample of all channels and refuses a buffer
// without the magic with -4.
TEST(HdShiftOperation, ShiftsWholeFramesAndChecksTheMagic) {
  FrameBuffer frame(3, 2, 3);
  for (size_t i = 0; i < frame.PixelBytes(); ++i) frame.Pixels()[i] = static_cast<uint8_t>(i * 8);
  ASSERT_EQ(HdShiftOperation(frame.Block(), -3), 0);
  for (size_t i = 0; i < frame.PixelBytes(); ++i) EXPECT_EQ(frame.Pixels()[i], i);
  EXPECT_EQ(HdShiftOperation(frame.Block(), 9), -2);
  frame.Header()->magic[0] = 'X';
  EXPECT_EQ(HdShiftOperation(frame.Block(), 1), -4);
  EXPECT_EQ(frame.Pixels()[5], 5);
}

// ---- Point intensity -------------------------------------------------------

// (B + 6G + 3R) / 10 for colour, the sample itself for one channel, at the
// right place in the rows; -2 outside the image (checked before the magic),
// -4 for a foreign buffer with valid coordinates.
TEST(HdGetPointIntensity, WeightsChannelsAndChecksCoordinatesFirst) {
  FrameBuffer colour(4, 3, 3);
  colour.At(2, 1, 0) = 10;
  colour.At(2, 1, 1) = 20;
  colour.At(2, 1, 2) = 30;
  EXPECT_EQ(HdGetPointIntensity(2, 1, colour.Block()), 22);
  EXPECT_EQ(HdGetPointIntensity(1, 2, colour.Block()), 0);
  EXPECT_EQ(HdGetPointIntensity(4, 0, colour.Block()), -2);
  EXPECT_EQ(HdGetPointIntensity(0, 3, colour.Block()), -2);
  EXPECT_EQ(HdGetPointIntensity(-1, 0, colour.Block()), -2);
  colour.Header()->magic[2] = 'x';
  EXPECT_EQ(HdGetPointIntensity(2, 1, colour.Block()), -4);
  EXPECT_EQ(HdGetPointIntensity(9, 1, colour.Block()), -2);

  FrameBuffer mono(3, 2, 1);
  mono.At(1, 1) = 99;
  EXPECT_EQ(HdGetPointIntensity(1, 1, mono.Block()), 99);

  FrameBuffer wide(2, 2, 3, 16);
  const uint16_t samples[3] = {1000, 2000, 3000};
  std::memcpy(wide.Pixels() + 2 * 3 * 2 * 1 + 6, samples, sizeof samples);  // pixel (1, 1)
  EXPECT_EQ(HdGetPointIntensity(1, 1, wide.Block()), (1000 + 12000 + 9000) / 10);
}

// Channel counts other than 1 and 3 have no defined intensity.
TEST(PointIntensity, OtherChannelCountsAreRefused) {
  FrameBuffer two(2, 2, 2);
  EXPECT_EQ(HdGetPointIntensity(0, 0, two.Block()), -2);
}

// ---- Image (mosaic) intensity ----------------------------------------------

// A one-channel frame whose region (2, 4, 8, 4) holds sites 10/20/30/40 in
// every 2x2 cell and 200 everywhere else: any other corner or size rounding
// than x0 = 2, y0 = 4, w0 = 8, h0 = 4 would pull in a 200 or shift the sites.
FrameBuffer MosaicFrame(int bayerPattern) {
  FrameBuffer frame(20, 12, 1);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 2 && x < 10 && y >= 4 && y < 8;
      const uint8_t site = static_cast<uint8_t>(10 + 10 * ((x % 2) + 2 * (y % 2)));
      frame.At(x, y) = inside ? site : 200;
    }
  }
  frame.Header()->bayerPattern = static_cast<uint8_t>(bayerPattern);
  return frame;
}

// The region is rounded (x = 3, y = 5, w = 10, h = 7 -> 2, 4, 8, 4) and the
// four site means are reordered by the Bayer code; the frame is not changed.
TEST(HdGetImageIntensity, RoundsTheRegionAndOrdersSitesByBayerCode) {
  struct Case {
    int bayer;
    float q1, q2, q3, q4;
  };
  const Case cases[] = {
      {0, 10, 20, 30, 40}, {5, 10, 20, 30, 40}, {2, 20, 10, 40, 30},
      {3, 40, 20, 30, 10}, {4, 30, 10, 40, 20},
  };
  for (const Case& c : cases) {
    FrameBuffer frame = MosaicFrame(c.bayer);
    const std::vector<uint8_t> before = frame.bytes;
    float mean = -1, q1 = -1, q2 = -1, q3 = -1, q4 = -1;
    ASSERT_EQ(HdGetImageIntensity(frame.Block(), 3, 5, 10, 7, &mean, &q1, &q2, &q3, &q4), 0);
    EXPECT_FLOAT_EQ(q1, c.q1) << c.bayer;
    EXPECT_FLOAT_EQ(q2, c.q2) << c.bayer;
    EXPECT_FLOAT_EQ(q3, c.q3) << c.bayer;
    EXPECT_FLOAT_EQ(q4, c.q4) << c.bayer;
    EXPECT_FLOAT_EQ(mean, 25) << c.bayer;
    EXPECT_EQ(frame.bytes, before);
  }
}

// A region reaching past the right edge is clamped to the frame.
TEST(HdGetImageIntensity, ClampsRegionsToTheFrame) {
  FrameBuffer frame(8, 4, 1);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) frame.At(x, y) = x < 4 ? 0 : 80;
  }
  float mean, q1, q2, q3, q4;
  ASSERT_EQ(HdGetImageIntensity(frame.Block(), 4, 0, 100, 100, &mean, &q1, &q2, &q3, &q4), 0);
  EXPECT_FLOAT_EQ(mean, 80);
}

// 16-bit mosaics are walked two bytes per sample, with the lower sites one
// row (two width bytes) further on.
TEST(HdGetImageIntensity, SixteenBitMosaic) {
  FrameBuffer frame(4, 4, 1, 16);
  auto* samples = reinterpret_cast<uint16_t*>(frame.Pixels());
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      samples[y * 4 + x] = static_cast<uint16_t>(1000 * (1 + (x % 2) + 2 * (y % 2)));
    }
  }
  float mean, q1, q2, q3, q4;
  ASSERT_EQ(HdGetImageIntensity(frame.Block(), 0, 0, 4, 4, &mean, &q1, &q2, &q3, &q4), 0);
  EXPECT_FLOAT_EQ(q1, 1000);
  EXPECT_FLOAT_EQ(q2, 2000);
  EXPECT_FLOAT_EQ(q3, 3000);
  EXPECT_FLOAT_EQ(q4, 4000);
  EXPECT_FLOAT_EQ(mean, 2500);
}

// The refusals, in their order: -4 for a decoded frame or a foreign buffer
// (before any coordinate is looked at), -2 for regions that round or clamp
// to nothing and for missing outputs. No output is written on a refusal.
TEST(HdGetImageIntensity, RefusalsWriteNoOutput) {
  struct Case {
    const char* what;
    int x, y, w, h;
    void (*spoil)(HdFrameHeader*);
    int32_t result;
  };
  const Case cases[] = {
      {"decoded frame", 0, 0, 4, 4, [](HdFrameHeader* h) { h->processed = 1; }, -4},
      {"no magic, bad region", -5, 0, 0, 0, [](HdFrameHeader* h) { h->magic[1] = 'x'; }, -4},
      {"negative x", -1, 0, 4, 4, nullptr, -2},
      {"negative y", 0, -2, 4, 4, nullptr, -2},
      {"x beyond width", 22, 0, 4, 4, nullptr, -2},
      {"y beyond height", 0, 14, 4, 4, nullptr, -2},
      {"width below 4", 0, 0, 3, 4, nullptr, -2},
      {"negative height", 0, 0, 4, -4, nullptr, -2},
      {"x at the right edge", 20, 0, 4, 4, nullptr, -2},
      {"y at the bottom edge", 0, 12, 4, 4, nullptr, -2},
  };
  for (const Case& c : cases) {
    FrameBuffer frame(20, 12, 1);
    if (c.spoil) c.spoil(frame.Header());
    float out[5] = {-7, -7, -7, -7, -7};
    EXPECT_EQ(HdGetImageIntensity(frame.Block(), c.x, c.y, c.w, c.h, &out[0], &out[1], &out[2],
                                  &out[3], &out[4]),
              c.result)
        << c.what;
    for (float v : out) EXPECT_EQ(v, -7) << c.what;
  }
  // An odd width leaves one column at x0 = width - 1: no whole 2 x 2 cell,
  // where the averages would divide by zero.
  FrameBuffer odd(21, 12, 1);
  float v = -7;
  EXPECT_EQ(HdGetImageIntensity(odd.Block(), 20, 0, 4, 4, &v, &v, &v, &v, &v), -2);
  EXPECT_EQ(v, -7);
  FrameBuffer frame(8, 8, 1);
  EXPECT_EQ(HdGetImageIntensity(frame.Block(), 0, 0, 4, 4, &v, &v, nullptr, &v, &v), -2);
  EXPECT_EQ(HdGetImageIntensity(nullptr, 0, 0, 4, 4, &v, &v, &v, &v, &v), -2);
}

// The internal routine refuses decoded images and sample widths it cannot
// walk.
TEST(MosaicIntensity, RefusesDecodedImagesAndOtherSampleWidths) {
  TestImage image(4, 4, 1);
  MosaicMeans means;
  image.header.processed = 1;
  EXPECT_EQ(MosaicIntensity(image.Ref(), &means), -4);
  image.header.processed = 0;
  image.header.bitsPerSample = 12;
  EXPECT_EQ(MosaicIntensity(image.Ref(), &means), -2);
}

}  // namespace
}  // namespace lv
