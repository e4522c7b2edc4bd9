// The one check that every operation puts a caller's frame buffer through:
// where each way of walking a block ends, to the byte, against the size of
// a frame buffer, and the headers that contradict themselves. The check
// reads only the header, so each case is a header alone.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/frame_checks.h"

namespace lv {
namespace {

using Rule = FrameRule;

struct Header {
  int width, height, channels, bits, headerLength;
  uint32_t data;  // offset of the pixels
  int lineBytes;  // -1: as the header's formula gives it
};

bool Taken(const Rule& rule, const Header& h) {
  alignas(HdFrameHeader) uint8_t block[sizeof(HdFrameHeader)];
  auto* header = reinterpret_cast<HdFrameHeader*>(block);
  std::memset(block, 0, sizeof block);
  std::memcpy(header->magic, kFrameMagic, sizeof kFrameMagic);
  header->width = static_cast<uint16_t>(h.width);
  header->height = static_cast<uint16_t>(h.height);
  header->channels = static_cast<uint8_t>(h.channels);
  header->bitsPerSample = static_cast<uint8_t>(h.bits);
  header->headerLength = static_cast<uint16_t>(h.headerLength);
  header->lineBytes = static_cast<uint16_t>(
      h.lineBytes >= 0 ? h.lineBytes : static_cast<int>(h.width * h.channels * h.bits / 8));
  // The pixels are never touched: only where they would be matters.
  header->data = EncodeBlockAddress(block, block + h.data);
  return static_cast<bool>(CheckedFrame(block, rule));
}

constexpr uint32_t kEnd = static_cast<uint32_t>(kFrameBlockBytes);

TEST(CheckedFrame, EachWalkMayReachTheEndOfAFrameBufferAndNoFurther) {
  const Rule decode{.depths = Rule::Depths::kEight,
                    .channels = Rule::Channels::kColour,
                    .trailingBytes = sizeof(HdFrameStatistics)};
  const Rule samples{.pixels = Rule::Pixels::kAtDataField,
                     .depths = Rule::Depths::kAnyAsSixteen,
                     .emptyTaken = true};
  const Rule onePixel{.pixels = Rule::Pixels::kAtDataField,
                      .rows = Rule::Rows::kLineBytesApart,
                      .channels = Rule::Channels::kGreyOrColour};
  struct Case {
    const char* what;
    Rule rule;
    Header header;
    bool taken;
  };
  const Case cases[] = {
      {"full frame and statistics", decode, {1920, 1080, 3, 8, 512, 0, -1}, true},
      {"one header byte more", decode, {1920, 1080, 3, 8, 513, 0, -1}, false},
      // 12 bits read as two 16-bit words: four bytes.
      {"12-bit words at the end", samples, {2, 1, 1, 12, 512, kEnd - 4, -1}, true},
      {"12-bit words one byte over", samples, {2, 1, 1, 12, 512, kEnd - 3, -1}, false},
      // The last row ends after its pixels, not after its padding.
      {"padded last row at the end", onePixel, {4, 2, 1, 8, 512, kEnd - 14, 10}, true},
      {"padded last row one byte over", onePixel, {4, 2, 1, 8, 512, kEnd - 13, 10}, false},
      {"empty image where taken", samples, {0, 5, 3, 8, 512, 512, -1}, true},
      {"empty image elsewhere", onePixel, {0, 5, 3, 8, 512, 512, -1}, false},
      {"pixels inside the fixed header", samples, {2, 2, 1, 8, 512, 47, -1}, false},
      {"pixels right behind it", samples, {2, 2, 1, 8, 512, 48, -1}, true},
      {"header length under 48", decode, {16, 16, 3, 8, 47, 0, -1}, false},
      // 21846 pixels of three bytes: lineBytes wraps to 2.
      {"row over 16 bits", decode, {21846, 1, 3, 8, 512, 0, -1}, false},
      {"widest row", decode, {21845, 1, 3, 8, 512, 0, -1}, true},
      {"rows shorter than pixels", onePixel, {4, 2, 1, 8, 512, 512, 3}, false},
      {"one channel to the decode", decode, {16, 16, 1, 8, 512, 0, -1}, false},
      {"no channels", samples, {16, 16, 0, 8, 512, 512, -1}, false},
      {"12 bits to a pixel", onePixel, {4, 2, 1, 12, 512, 512, -1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Taken(c.rule, c.header), c.taken) << c.what;
}

TEST(CheckedFrame, ABlockWithoutTheMagicIsNotAFrame) {
  uint8_t block[sizeof(HdFrameHeader)] = {'Q', 'R', 'F', 'X'};
  EXPECT_FALSE(CheckedFrame(block, Rule{}));
  EXPECT_FALSE(CheckedFrame(nullptr, Rule{}));
}

}  // namespace
}  // namespace lv
