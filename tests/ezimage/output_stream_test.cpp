#include "ezimage/output_stream.h"

#include <gtest/gtest.h>

#include <numeric>

#include "ezimage/recording_sink.h"
#include "ezimage/test_image.h"

namespace lv::test {
namespace {

class OutputStreamTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  RecordingSink sink;
  OutputStream stream;
};

// Catches a stream that writes per call, flushes early or late, or loses the
// tail: 40,000 bytes reach the file as one full block and the rest at close.
TEST_F(OutputStreamTest, WritesWholeBlocksThenTheRestAtClose) {
  const std::string path = dir.File("block.bin");
  ASSERT_TRUE(stream.Open(path));
  std::vector<uint8_t> bytes(40000);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  // Pieces of odd sizes, so copies straddle the block end.
  size_t at = 0;
  for (size_t piece : {1u, 999u, 31000u, 7000u}) {
    stream.WriteBytes(bytes.data() + at, static_cast<int>(piece));
    at += piece;
  }
  stream.WriteBytes(bytes.data() + at, static_cast<int>(bytes.size() - at));
  EXPECT_EQ(sink.writes, (std::vector<size_t>{32768}));
  EXPECT_EQ(stream.Position(), 40000);
  EXPECT_TRUE(stream.Close());
  EXPECT_EQ(sink.writes, (std::vector<size_t>{32768, 7232}));
  EXPECT_EQ(ReadFile(path), bytes);
  EXPECT_FALSE(stream.isOpened());
}

// Catches the uncopied path for long runs writing at offsets other than the
// block's, or losing bytes: after the block is topped up, whole blocks go
// out in one write and the rest waits in the block for close.
TEST_F(OutputStreamTest, LongRunsGoOutAsWholeBlocks) {
  const std::string path = dir.File("run.bin");
  ASSERT_TRUE(stream.Open(path));
  std::vector<uint8_t> bytes(100005);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  stream.WriteBytes(bytes.data(), 5);
  stream.WriteBytes(bytes.data() + 5, 100000);
  EXPECT_EQ(sink.writes, (std::vector<size_t>{32768, 65536}));
  EXPECT_EQ(stream.Position(), 100005);
  ASSERT_TRUE(stream.Close());
  EXPECT_EQ(sink.writes, (std::vector<size_t>{32768, 65536, 1701}));
  EXPECT_EQ(ReadFile(path), bytes);
}

// Catches big-endian values and values split wrongly across the block end:
// 16- and 32-bit values written with every amount of room (0 to 8 bytes)
// left in the block, so each lands exactly on, before and across the end.
TEST_F(OutputStreamTest, MultiByteValuesAreLittleEndianAcrossTheBlockEnd) {
  for (int room = 0; room <= 8; ++room) {
    SCOPED_TRACE(room);
    const std::string path = dir.File("values.bin");
    ASSERT_TRUE(stream.Open(path));
    std::vector<uint8_t> expected(OutputStream::kBlockSize - room, 0x55);
    stream.WriteBytes(expected.data(), static_cast<int>(expected.size()));
    stream.Write32(0xC1D2E3F4u);
    stream.Write16(0xA1B2);
    stream.Write16(0x0102);
    stream.Write32(0x11223344u);
    stream.WriteByte(0x99);
    expected.insert(expected.end(),
                    {0xF4, 0xE3, 0xD2, 0xC1, 0xB2, 0xA1, 0x02, 0x01, 0x44, 0x33, 0x22, 0x11, 0x99});
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(expected.size()));
    ASSERT_TRUE(stream.Close());
    EXPECT_EQ(ReadFile(path), expected);
  }
}

// Catches a reopened stream that keeps the old position or old bytes: the
// second open truncates and counts from zero.
TEST_F(OutputStreamTest, ReopenTruncatesAndRestartsThePosition) {
  const std::string path = dir.File("again.bin");
  ASSERT_TRUE(stream.Open(path));
  std::vector<uint8_t> first(50000, 1);
  stream.WriteBytes(first.data(), static_cast<int>(first.size()));
  ASSERT_TRUE(stream.Open(path));  // closes the first file on the way
  EXPECT_EQ(stream.Position(), 0);
  stream.Write32(7);
  ASSERT_TRUE(stream.Close());
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{7, 0, 0, 0}));
}

// Catches open reporting success for a file it could not create, and a
// closed stream that still claims success.
TEST_F(OutputStreamTest, OpenFailsForUncreatableNames) {
  EXPECT_FALSE(stream.Open(dir.File("missing/dir/x.bin")));
  EXPECT_FALSE(stream.isOpened());
  EXPECT_FALSE(stream.Open(""));
  EXPECT_FALSE(stream.Close());
  // Writing to a stream that never opened is ignored, not a crash.
  stream.WriteByte(1);
  stream.Write16(2);
  stream.Write32(3);
}

// Catches a failed write (full disk) going unnoticed: Close reports it.
TEST_F(OutputStreamTest, ShortWriteMakesCloseFail) {
  sink.writeLimit = 1000;
  ASSERT_TRUE(stream.Open(dir.File("full.bin")));
  std::vector<uint8_t> bytes(40000, 3);
  stream.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_TRUE(stream.Failed());
  EXPECT_EQ(stream.Position(), 40000);  // the logical position keeps counting
  EXPECT_FALSE(stream.Close());
}

#ifndef NDEBUG
// Catches the guards of the stream's preconditions being lost in debug
// builds: the texts name the violated condition.
TEST(OutputStreamDeathTest, PreconditionsAssertWithTheirTexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        OutputStream s;
        (void)s.Position();
      },
      "isOpened\\(\\)");
  EXPECT_DEATH(
      {
        OutputStream s;
        s.FlushBlock();
      },
      "isOpened\\(\\)");
  EXPECT_DEATH(
      {
        OutputStream s;
        s.WriteBytes(nullptr, 4);
      },
      "data && m_current && count >= 0");
}
#else
TEST(OutputStreamDeathTest, PreconditionsAssertWithTheirTexts) {
  GTEST_SKIP() << "assertions are compiled out of this build";
}
#endif

}  // namespace
}  // namespace lv::test
