// Frame headers as an application might hand them over, to every function
// that follows one: the decode (into another block and in place), the
// resize, the save, the flat-field reference and the stand-alone image
// functions. Every frame buffer is allocated at exactly the size the
// library takes a frame buffer to be (HdRecvMemSize, or for an image larger
// than a camera frame its header and packed rows), and a resize
// destination at exactly the size its request needs, so any read or write
// past them is a sanitizer report. A refused call that changed the header
// or the pixels it was given is a finding too.
//
// Input: byte 0 the operation, bytes 1-8 its arguments, bytes 9-56 the
// 48-byte header, then the pixels, placed at the header's headerLength
// (right behind the 48 bytes when that lies outside the block).
#include <lumenvista/hdcam.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/library.h"
#include "camera/lumenvista_camera.h"
#include "ezimage/writer_list.h"
#include "imaging/frame_checks.h"
#include "sim/world.h"

namespace {

constexpr size_t kBlock = lv::kFrameBlockBytes;
constexpr size_t kArguments = 8;
constexpr size_t kHeader = sizeof(HdFrameHeader);

enum Operation : uint8_t {
  kDecode,
  kDecodeInPlace,
  kResize,
  kSave,
  kFlatField,
  kAverage,
  kShift,
  kPointIntensity,
  kImageIntensity,
  kOperations
};

struct Freed {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, Freed>;

Block Allocate(size_t bytes) {
  auto* p = static_cast<uint8_t*>(std::calloc(bytes > 0 ? bytes : 1, 1));
  if (p == nullptr) std::abort();
  return Block(p);
}

struct Scratch {
  std::string directory;
  Scratch() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/fuzz-headers-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    directory = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(directory, ec);
  }
};

struct World {
  Scratch scratch;
  World() {
    lv::sim::WorldOptions options;
    options.eventLog = false;  // virtual time: the decode's wait returns at once
    lv::sim::ResetWorld(lv::sim::SimConfig{}, options);
  }
  // Saves go through its writers.
  lv::Library library;
};

int16_t Signed16(const uint8_t* p) {
  return static_cast<int16_t>(p[0] | p[1] << 8);
}

// The bytes a refused call must leave as they were: the header and the
// pixels the input placed.
struct Snapshot {
  std::vector<uint8_t> header, pixels;
  size_t at = 0;
  Snapshot(const uint8_t* block, size_t pixelsAt, size_t pixelBytes)
      : header(block, block + kHeader),
        pixels(block + pixelsAt, block + pixelsAt + pixelBytes),
        at(pixelsAt) {}
  void ExpectUnchanged(const uint8_t* block, int32_t result) const {
    if (result != HD_E_ARGUMENT && result != HD_E_UNSUPPORTED) return;
    if (!std::equal(header.begin(), header.end(), block) ||
        !std::equal(pixels.begin(), pixels.end(), block + at)) {
      std::fprintf(stderr, "refused with %d but changed the block\n", result);
      std::abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  static lv::LumenvistaCamera camera{world.library.Services()};
  if (size < 1 + kArguments + kHeader) return 0;
  const uint8_t operation = data[0] % kOperations;
  const uint8_t* arguments = data + 1;
  const uint8_t* header = arguments + kArguments;
  const uint8_t* pixels = header + kHeader;
  const size_t pixelBytes = size - (1 + kArguments + kHeader);

  HdFrameHeader h;
  std::memcpy(&h, header, kHeader);
  // Saving and the stand-alone functions take images larger than a camera
  // frame to fill a block of their header and packed rows; such a block is
  // allocated at exactly that size (within what a fuzzer run can afford).
  size_t blockBytes = kBlock;
  if (operation != kDecode && operation != kDecodeInPlace && operation != kFlatField) {
    const size_t sampleBytes = h.bitsPerSample == 8 ? 1 : 2;
    const size_t image =
        h.headerLength + static_cast<size_t>(h.width) * h.height * h.channels * sampleBytes;
    if (image > size_t{64} << 20) return 0;
    blockBytes = std::max(blockBytes, image);
  }
  Block block = Allocate(blockBytes);
  std::memcpy(block.get(), header, kHeader);
  size_t at = h.headerLength >= kHeader ? h.headerLength : kHeader;
  if (at + pixelBytes > blockBytes) at = kHeader;
  if (at + pixelBytes > blockBytes) return 0;
  std::memcpy(block.get() + at, pixels, pixelBytes);
  const Snapshot before(block.get(), at, pixelBytes);

  int32_t result = HD_OK;
  switch (operation) {
    case kDecode: {
      Block destination = Allocate(kBlock);
      result = camera.DecodeFrame(block.get(), destination.get());
      break;
    }
    case kDecodeInPlace:
      camera.SetFlip(arguments[0]);
      result = camera.DecodeFrame(block.get(), block.get());
      break;
    case kResize: {
      // Small requests keep the destination allocation small; its size is
      // what the request needs for the source's format.
      const int width = 1 + arguments[0] % 96;
      const int height = 1 + arguments[1] % 96;
      const size_t sampleBytes = h.bitsPerSample == 16 ? 2 : 1;
      const size_t bytes =
          h.headerLength + static_cast<size_t>(width) * height * h.channels * sampleBytes;
      Block destination = Allocate(bytes);
      result = HdResizeImage(block.get(), destination.get(), width, height);
      break;
    }
    case kSave: {
      // BMP and TIFF are cheap to write; JPEG and PNG only for small frames.
      int formats = HD_FORMAT_BMP | HD_FORMAT_TIFF;
      if (static_cast<size_t>(h.width) * h.height <= 64 * 64) formats = 0x1E;
      formats &= arguments[0] | HD_FORMAT_BMP;
      const std::string base = arguments[1] % 8 == 0 ? world.scratch.directory + "/missing/f"
                                                     : world.scratch.directory + "/f";
      result = camera.SaveFile(block.get(), base, formats);
      if (result == HD_E_WRITE && arguments[1] % 8 != 0) {
        std::fprintf(stderr, "a checked frame could not be written\n");
        std::abort();
      }
      break;
    }
    case kFlatField: {
      result = camera.CalcFlatfield(block.get(), 0);
      if (result == HD_OK) {
        // The reference at work: resized to a small frame and divided by.
        Block raw = Allocate(kBlock);
        Block out = Allocate(kBlock);
        const int width = 1 + arguments[0] % 40;
        const int height = 1 + arguments[1] % 40;
        lv::FillBlockHeader(raw.get(), width, height, 3, 8, 512, raw.get() + 512, 0, 0);
        std::memset(raw.get() + 512, arguments[2], static_cast<size_t>(width) * height * 3);
        camera.SetFlatfieldState(1);
        if (camera.DecodeFrame(raw.get(), out.get()) != HD_OK) std::abort();
        camera.SetFlatfieldState(0);
      }
      break;
    }
    case kAverage:
      result = HdCalcAverage(block.get());
      break;
    case kShift:
      result = HdShiftOperation(block.get(), static_cast<int8_t>(arguments[0]) % 10);
      break;
    case kPointIntensity:
      result = HdGetPointIntensity(Signed16(arguments), Signed16(arguments + 2), block.get());
      if (result >= 0) result = HD_OK;
      break;
    case kImageIntensity: {
      float mean, q1, q2, q3, q4;
      result = HdGetImageIntensity(block.get(), Signed16(arguments), Signed16(arguments + 2),
                                   Signed16(arguments + 4), Signed16(arguments + 6), &mean, &q1,
                                   &q2, &q3, &q4);
      break;
    }
    default:
      break;
  }
  before.ExpectUnchanged(block.get(), result);
  return 0;
}
