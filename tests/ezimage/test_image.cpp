/*
 * Makes pictures with known contents and supplies the surroundings the writer tests need. A
 * TestImage fills its pixel block the way the writers receive it, and Expected walks the same
 * block in file order to give the samples a correct reader returns. The scratch directory and the
 * file size limit take effect on construction and are undone on destruction.
 */
#include "ezimage/test_image.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lv::test {

TestImage::TestImage(int width, int height, int channels, int bits, Fill fill, int padding,
                     uint32_t seed) {
  const int rowBytes = width * channels * bits / 8 + padding;
  FillFrameHeader(&m_header, width, height, channels, bits, 48, 0, 0, 1);
  // The header field holds 16 bits while the pixel block keeps the full stride: a row of 65538
  // bytes is recorded as 2. Expected steps by the header value, so it fits only rows up to 65535
  // bytes.
  m_header.lineBytes = static_cast<uint16_t>(rowBytes);
  // Padding bytes keep 0xEE, since the loops below write samples only; a writer that copies
  // padding into its file then shows.
  m_pixels.assign(static_cast<size_t>(rowBytes) * height, 0xEE);
  uint32_t state = seed * 2654435761u + 12345u;
  const int sampleBytes = bits / 8;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = m_pixels.data() + static_cast<size_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        uint32_t value;
        if (fill == Fill::kNoise) {
          state = state * 1664525u + 1013904223u;
          // Drops the lowest byte of the state, whose bits repeat after short periods in a
          // generator of this kind.
          value = state >> 8;
        } else {
          // Each channel leans a different way, so swapped channels show.
          const int level = c == 0   ? x * 255 / (width > 1 ? width - 1 : 1)
                            : c == 1 ? y * 255 / (height > 1 ? height - 1 : 1)
                                     : 255 - (x + y) * 255 / (width + height);
          // The level sits in the high byte, so 200 with seed 1 gives 0xC801: 16-bit samples store
          // both bytes, 8-bit ones just 0xC8.
          value = static_cast<uint32_t>(level) << 8 | (seed % 7);
        }
        uint8_t* sample = row + (static_cast<size_t>(x) * channels + c) * sampleBytes;
        sample[0] = static_cast<uint8_t>(sampleBytes == 2 ? value : value >> 8);
        if (sampleBytes == 2) sample[1] = static_cast<uint8_t>(value >> 8);
      }
    }
  }
}

std::vector<uint8_t> TestImage::Expected(bool highBytesOnly) const {
  const int w = m_header.width, h = m_header.height, ch = m_header.channels;
  const int sampleBytes = m_header.bitsPerSample / 8;
  const int outBytes = highBytesOnly ? 1 : sampleBytes;
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(w) * h * ch * outBytes);
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* row = m_pixels.data() + static_cast<size_t>(y) * m_header.lineBytes;
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < ch; ++c) {
        const int stored = ch >= 3 && c < 3 ? 2 - c : c;  // red, green, blue from blue first
        const uint8_t* sample = row + (static_cast<size_t>(x) * ch + stored) * sampleBytes;
        if (outBytes == 1) {
          // Samples lie low byte first, so the last byte is the high one, and for 8 bits it is the
          // sample itself.
          out.push_back(sample[sampleBytes - 1]);
        } else {
          out.push_back(sample[0]);
          out.push_back(sample[1]);
        }
      }
    }
  }
  return out;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lv_ezimage_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Taken after mkdtemp, which replaces the X characters in place with the name it created.
  m_path = pattern;
}

ScratchDir::~ScratchDir() {
  // The overload with an error code reports a failed removal without throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

FileSizeLimit::FileSizeLimit(long bytes) {
  // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
  m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  m_previous[0] = limit.rlim_cur;
  m_previous[1] = limit.rlim_max;
  // Lowers the soft limit alone; with the hard limit untouched, an unprivileged process may raise
  // it again afterwards.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  limit.rlim_cur = m_previous[0];
  limit.rlim_max = m_previous[1];
  // The limit goes back before the handler, so no write can meet the low limit with SIGXFSZ active
  // again.
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, m_previousHandler);
}

// A file that can't be opened gives an empty vector, just like an empty file; FileExists tells
// them apart.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool FileExists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

}  // namespace lv::test
