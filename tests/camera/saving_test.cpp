// The camera's two save operations: a buffer written by format bits, and a
// still armed for the next decoded frame of the target size.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "api/registry.h"
#include "camera/frames.h"
#include "ezimage/file_sink.h"
#include "ezimage/writer_list.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

// Width and height from a BMP file's information header.
std::pair<int32_t, int32_t> BmpSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t h[26] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  auto le = [&](int at) {
    return static_cast<int32_t>(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | h[at + 3] << 24);
  };
  return {le(18), le(22)};
}

class SavingTest : public SimWorldTest {
 protected:
  // The writers live as long as the registry, as they do for a camera it
  // owns.
  void SetUp() override {
    SimWorldTest::SetUp();
    ASSERT_NE(HdCameraRegistry::Instance(), nullptr);
  }
  std::string Base(const std::string& name) const { return scratch_.File(name); }
  // The camera's own library object, which outlives it.
  Library library;
  LumenvistaCamera camera{library.Services()};
};

TEST_F(SavingTest, SaveFileWritesOneFilePerFormatBit) {
  RawFrame raw(16, 8);
  raw.Fill(1, 2, 3);
  EXPECT_EQ(camera.SaveFile(raw.block.data(), Base("shot"), 0x1E), 0);
  for (const char* ext : {".jpg", ".bmp", ".png", ".tif"}) {
    EXPECT_TRUE(Exists(Base("shot") + ext)) << ext;
  }
  EXPECT_EQ(camera.SaveFile(raw.block.data(), Base("two"), 8 | 16), 0);
  EXPECT_TRUE(Exists(Base("two.jpg")));
  EXPECT_TRUE(Exists(Base("two.bmp")));
  EXPECT_FALSE(Exists(Base("two.png")));
  for (int bits : {0, 1, 0x20, 0x100}) {
    EXPECT_EQ(camera.SaveFile(raw.block.data(), Base("none"), bits), 0);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.Path()),
                          std::filesystem::directory_iterator()),
            6);
  EXPECT_EQ(camera.SaveFile(nullptr, Base("null"), 0x1E), -2);
}

// The buffer's data field is re-derived from its header length before the
// write, whatever it held.
TEST_F(SavingTest, SaveFileFollowsTheHeaderLength) {
  RawFrame raw(4, 2);
  raw.Fill(9, 9, 9);
  reinterpret_cast<HdFrameHeader*>(raw.block.data())->data = 0x7FFFFFF0;
  EXPECT_EQ(camera.SaveFile(raw.block.data(), Base("f"), 16), 0);
  EXPECT_EQ(BmpSize(Base("f.bmp")), std::make_pair(4, 2));
  EXPECT_EQ(BlockImage(raw.block.data()).pixels, raw.block.data() + 512);
}

// A block that is not a frame of the library, or whose header contradicts
// itself, is refused before anything is changed or written. The first is a
// 1 KiB block without the magic whose bytes claim 100 x 100 pixels.
TEST_F(SavingTest, SaveFileRefusesBlocksItCannotFollow) {
  std::vector<uint8_t> foreign(1024, 0);
  FillBlockHeader(foreign.data(), 100, 100, 3, 8, 512, foreign.data() + 512, 0, 0);
  foreign[0] = 'X';
  EXPECT_EQ(camera.SaveFile(foreign.data(), Base("foreign"), 0x1E), -2);

  struct Case {
    const char* what;
    void (*spoil)(HdFrameHeader*);
  };
  const Case cases[] = {
      {"zero width", [](HdFrameHeader* h) { h->width = 0; }},
      {"zero height", [](HdFrameHeader* h) { h->height = 0; }},
      {"rows shorter than their pixels", [](HdFrameHeader* h) { h->lineBytes = 47; }},
      {"two channels", [](HdFrameHeader* h) { h->channels = 2; }},
      {"four channels", [](HdFrameHeader* h) { h->channels = 4; }},
      {"12 bits", [](HdFrameHeader* h) { h->bitsPerSample = 12; }},
      {"header under 48 bytes", [](HdFrameHeader* h) { h->headerLength = 40; }},
  };
  for (const Case& c : cases) {
    RawFrame raw(16, 8);
    c.spoil(reinterpret_cast<HdFrameHeader*>(raw.block.data()));
    const std::vector<uint8_t> before = raw.block;
    EXPECT_EQ(camera.SaveFile(raw.block.data(), Base("bad"), 0x1E), -2) << c.what;
    EXPECT_EQ(raw.block, before) << c.what;
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Path()));
}

// A requested file that cannot be made is reported, and the formats that
// can be written still are.
TEST_F(SavingTest, SaveFileReportsFilesItCouldNotWrite) {
  RawFrame raw(16, 8);
  raw.Fill(1, 2, 3);
  std::filesystem::create_directory(Base("shot.png"));  // no file can take that name
  EXPECT_EQ(camera.SaveFile(raw.block.data(), Base("shot"), 0x1E), HD_E_WRITE);
  for (const char* ext : {".jpg", ".bmp", ".tif"}) {
    EXPECT_TRUE(Exists(Base("shot") + ext)) << ext;
  }
  EXPECT_EQ(camera.SaveFile(raw.block.data(), Base("missing/shot"), 16), HD_E_WRITE);
  EXPECT_FALSE(Exists(Base("missing")));
}

TEST_F(SavingTest, PendingSaveTakesTheNextFrameOfTheCurrentSize) {
  camera.SetImageFormat(16);
  camera.SetResolution(1, 0);  // 1280 x 720
  EXPECT_EQ(camera.SaveImage(Base("still"), 1), 0);
  Decoded out;
  RawFrame small(640, 360);
  camera.DecodeFrame(small.block.data(), out.block.data());
  EXPECT_FALSE(Exists(Base("still.bmp")));  // another size: still pending
  RawFrame frame(1280, 720);
  camera.DecodeFrame(frame.block.data(), out.block.data());
  EXPECT_EQ(BmpSize(Base("still.bmp")), std::make_pair(1280, 720));
  std::filesystem::remove(Base("still.bmp"));
  camera.DecodeFrame(frame.block.data(), out.block.data());
  EXPECT_FALSE(Exists(Base("still.bmp")));  // done once
}

// An image that HdResizeImage enlarged past a camera frame, in a block
// exactly as large as its header and packed rows, is still an image the
// library can save and measure (AddressSanitizer sees any read past it).
TEST_F(SavingTest, EnlargedImagesAreSavedAndMeasured) {
  RawFrame frame(1920, 1080);
  frame.Fill(40, 80, 120);
  const size_t bytes = 512 + size_t{3264} * 1836 * 3;
  std::vector<uint8_t> big(bytes);
  ASSERT_EQ(HdResizeImage(frame.block.data(), big.data(), 3264, 1836), 0);
  EXPECT_EQ(camera.SaveFile(big.data(), Base("big"), 16), 0);
  EXPECT_EQ(BmpSize(Base("big.bmp")), std::make_pair(3264, 1836));
  EXPECT_EQ(HdCalcAverage(big.data()), 0);
  uint64_t green = 0;
  for (size_t at = 512 + 1; at < bytes; at += 3) green += big[at];
  EXPECT_EQ(reinterpret_cast<HdFrameHeader*>(big.data())->mean1, green / (size_t{3264} * 1836));
  const uint8_t* last = big.data() + bytes - 3;
  EXPECT_EQ(HdGetPointIntensity(3263, 0, big.data()), (last[0] + 6 * last[1] + 3 * last[2]) / 10);
}

// An index past the native resolutions enlarges the still to 3264 x 1836.
TEST_F(SavingTest, IndexTwoEnlarges) {
  camera.SetImageFormat(16);
  camera.SaveImage(Base("big"), 2);
  RawFrame frame(1920, 1080);
  frame.Fill(40, 80, 120);
  Decoded out;
  camera.DecodeFrame(frame.block.data(), out.block.data());
  EXPECT_EQ(BmpSize(Base("big.bmp")), std::make_pair(3264, 1836));
  // The enlargement is used up: the next still is at the frame size.
  camera.SaveImage(Base("next"), 0);
  camera.DecodeFrame(frame.block.data(), out.block.data());
  EXPECT_EQ(BmpSize(Base("next.bmp")), std::make_pair(1920, 1080));
}

TEST_F(SavingTest, RegionOfInterestSetsTheTarget) {
  camera.SetImageFormat(16);
  camera.SetRoi(0, 0, 64, 32);
  camera.SaveImage(Base("roi"), 0);
  Decoded out;
  RawFrame full(1920, 1080);
  camera.DecodeFrame(full.block.data(), out.block.data());
  EXPECT_FALSE(Exists(Base("roi.bmp")));
  RawFrame cropped(64, 32);
  camera.DecodeFrame(cropped.block.data(), out.block.data());
  EXPECT_EQ(BmpSize(Base("roi.bmp")), std::make_pair(64, 32));
}

// A resolution switch after arming: the save waits for a frame of the size
// it was armed for.
TEST_F(SavingTest, SwitchAfterArmingKeepsTheOldTarget) {
  camera.SetImageFormat(16);
  camera.SetResolution(1, 0);
  camera.SaveImage(Base("old"), 0);
  camera.SetResolution(0, 0);
  Decoded out;
  RawFrame full(1920, 1080);
  camera.DecodeFrame(full.block.data(), out.block.data());
  EXPECT_FALSE(Exists(Base("old.bmp")));
  RawFrame small(1280, 720);
  camera.DecodeFrame(small.block.data(), out.block.data());
  EXPECT_TRUE(Exists(Base("old.bmp")));
}

TEST_F(SavingTest, EmptyNameWritesNothing) {
  camera.SetImageFormat(0x1E);
  RawFrame raw(8, 8);
  // Nothing asked for could be written.
  EXPECT_EQ(camera.SaveFile(raw.block.data(), "", 0x1E), HD_E_WRITE);
  EXPECT_EQ(camera.SaveFile(raw.block.data(), "", 0), 0);
  camera.SaveImage("", 0);
  camera.SetResolution(0, 0);
  RawFrame full(1920, 1080);
  Decoded out;
  camera.DecodeFrame(full.block.data(), out.block.data());
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.Path()));
}

// A disk that takes no bytes: every write falls short, as on a full disk.
class FullDisk final : public FileSink {
 public:
  FullDisk() { previous_ = InstallFileSink(this); }
  ~FullDisk() override { InstallFileSink(previous_); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  File* Open(const std::string& name) override { return DiskFileSink().Open(name); }
  size_t Write(File*, const void*, size_t) override {
    errno = ENOSPC;
    return 0;
  }
  bool Close(File* file, bool keep) override { return DiskFileSink().Close(file, keep); }

 private:
  FileSink* previous_ = nullptr;
};

// Catches a save that fails without a word: a pending still has nobody to
// tell, and a failed save file says only HD_E_WRITE. The debug output names
// the file and why: the step of the file that failed with the system's
// reason, a writer that would not take the image, a name no writer takes.
TEST_F(SavingTest, SavesThatFailGoToTheDebugOutput) {
  using Lines = std::vector<std::string>;
  const std::string p = "debug lumenvista-hd: could not save ";
  RawFrame frame(1920, 1080);
  Decoded out;
  camera.SetImageFormat(16);
  EXPECT_EQ(camera.SaveImage(Base("missing/still"), 0), 0);
  camera.DecodeFrame(frame.block.data(), out.block.data());
  EXPECT_EQ(Events({"debug"}), (Lines{p + Base("missing/still.bmp") +
                                      ": cannot create the file: No such file or directory"}));

  sim::Log().Clear();
  RawFrame raw(16, 8);
  std::filesystem::create_directory(Base("shot.png"));
  EXPECT_EQ(camera.SaveFile(raw.block.data(), Base("shot"), kFormatPng | kFormatBmp), HD_E_WRITE);
  EXPECT_EQ(Events({"debug"}),
            (Lines{p + Base("shot.png") + ": cannot put in place the file: Is a directory"}));
  {
    FullDisk full;
    sim::Log().Clear();
    EXPECT_EQ(camera.SaveFile(raw.block.data(), Base("full"), kFormatTiff), HD_E_WRITE);
    EXPECT_EQ(Events({"debug"}),
              (Lines{p + Base("full.tif") + ": cannot write the file: No space left on device"}));
  }
  sim::Log().Clear();
  RawFrame four(16, 8);
  FillBlockHeader(four.block.data(), 16, 8, 4, 8, 512, four.block.data() + 512, 0, 0);
  EXPECT_FALSE(library.Writers().Save(Base("four.jpg"), BlockImage(four.block.data())));
  EXPECT_FALSE(library.Writers().Save(Base("shot.raw"), BlockImage(raw.block.data())));
  EXPECT_EQ(Events({"debug"}),
            (Lines{p + Base("four.jpg") +
                       ": the writer for JPEG files (*.jpeg;*.jpg;*.jpe) did not take the image "
                       "(16x8, 4 channels of 8 bits)",
                   p + Base("shot.raw") + ": no writer takes its extension"}));
  // A save that works says nothing.
  sim::Log().Clear();
  EXPECT_EQ(camera.SaveFile(raw.block.data(), Base("fine"), 0x1E), HD_OK);
  EXPECT_EQ(Events({"debug"}), Lines{});
}

TEST_F(SavingTest, PointIntensityOfTheInterface) {
  RawFrame raw(4, 4);
  raw.Fill(10, 20, 30);
  EXPECT_EQ(camera.GetPointIntensity(1, 1, raw.block.data()), 22);
  EXPECT_EQ(camera.GetPointIntensity(4, 0, raw.block.data()), -2);
  EXPECT_EQ(camera.GetPointIntensity(0, -1, raw.block.data()), -2);
  raw.block[0] = 'X';  // no magic check here
  EXPECT_EQ(camera.GetPointIntensity(0, 0, raw.block.data()), 22);
  reinterpret_cast<HdFrameHeader*>(raw.block.data())->bitsPerSample = 16;
  EXPECT_EQ(camera.GetPointIntensity(0, 0, raw.block.data()), -2);
}

}  // namespace
}  // namespace lv::test
