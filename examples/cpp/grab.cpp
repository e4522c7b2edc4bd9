// A C++ client of the library: streams a few frames, decodes each, reports
// the frame rate and the last frame's levels from its statistics block and
// channel means, and saves it as PNG.
//
//   grab_cpp CONFIG_PATH OUTPUT_BASE [FRAMES]     writes OUTPUT_BASE.png
#include <lumenvista/hdcam.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// HdInitDevice for the lifetime of the object; HdExitDevice saves the
// camera's current configuration set.
class Library {
 public:
  explicit Library(const std::string& configPath) { HdInitDevice(configPath.c_str()); }
  ~Library() { HdExitDevice(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

class Stream {
 public:
  explicit Stream(const char* name) : name_(name) { HdResumeDevice(name_); }
  ~Stream() { HdSuspendDevice(name_); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

 private:
  const char* name_;
};

}  // namespace

static void Usage(const char* program, std::FILE* out) {
  std::fprintf(out,
               "usage: %s CONFIG_PATH OUTPUT_BASE [FRAMES]\n"
               "  CONFIG_PATH  the library's configuration file; the configuration sets are\n"
               "               kept beside it as CONFIG_PATHa.txt ... CONFIG_PATHz.txt\n"
               "  OUTPUT_BASE  the last frame's name without extension: OUTPUT_BASE.png\n"
               "  FRAMES       frames to take, 1..1000000 (default 10)\n",
               program);
}

int main(int argc, char** argv) {
  const std::string option = argc > 1 ? argv[1] : "";
  if (argc == 2 && (option == "--help" || option == "-h")) {
    Usage(argv[0], stdout);
    return 0;
  }
  // An option is no path: the library would write files of that name.
  int frames = 10;
  bool usable = argc >= 3 && argc <= 4 && !option.empty() && option[0] != '-' &&
                argv[2][0] != '\0' && argv[2][0] != '-';
  if (usable && argc == 4) {
    char* end = nullptr;
    const long n = std::strtol(argv[3], &end, 10);
    usable = *end == '\0' && end != argv[3] && n >= 1 && n <= 1000000;
    frames = static_cast<int>(n);
  }
  if (!usable) {
    Usage(argv[0], stderr);
    return 2;
  }
  Library library(argv[1]);
  if (HdDeviceCount() < 1) {
    std::fprintf(stderr, "no camera found\n");
    return 3;
  }
  const char* name = HdDeviceName(0);
  const auto size = static_cast<size_t>(HdRecvMemSize(name));
  std::vector<unsigned char> raw(size), image(size);

  // Keep the raw frame's rows in the decode: the saved PNG then shows the
  // picture upright, as the camera sends it (the default, 0, reverses them).
  HdSetFlip(2, name);
  Stream stream(name);
  Clock::time_point first{}, last{};
  for (int i = 0; i < frames; ++i) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    int32_t rc = HD_E_NO_FRAME;
    while ((rc = HdGetRawData(raw.data(), static_cast<int32_t>(size), name)) == HD_E_NO_FRAME &&
           Clock::now() < deadline) {
    }
    if (rc != HD_OK) {
      std::fprintf(stderr, "no frame from the camera (%d)\n", rc);
      return 1;
    }
    (i == 0 ? first : last) = Clock::now();
    if ((rc = HdDecodeRaw2Image(raw.data(), image.data(), name)) != HD_OK) {
      std::fprintf(stderr, "decode failed (%d)\n", rc);
      return 1;
    }
  }

  HdFrameHeader header;
  std::memcpy(&header, image.data(), sizeof header);
  const double seconds = std::chrono::duration<double>(last - first).count();
  std::printf("%d frames of %ux%u, %.1f frames per second\n", frames, header.width, header.height,
              frames > 1 && seconds > 0 ? (frames - 1) / seconds : 0.0);

  // The statistics block follows the pixels.
  HdFrameStatistics statistics;
  const size_t pixels = static_cast<size_t>(header.height) * header.lineBytes;
  std::memcpy(&statistics, image.data() + header.headerLength + pixels, sizeof statistics);
  std::printf("levels %d..%d\n", statistics.combined.lowest, statistics.combined.highest);

  // HdCalcAverage writes the means into the header (and may touch pixels),
  // so it works on a copy.
  std::vector<unsigned char> copy(image.begin(), image.begin() + header.headerLength + pixels);
  if (HdCalcAverage(copy.data()) == HD_OK) {
    std::memcpy(&header, copy.data(), sizeof header);
    std::printf("means blue %u, green %u, red %u\n", header.mean0, header.mean1, header.mean2);
  }

  const std::string base = argv[2];
  HdSaveFile(image.data(), base.c_str(), HD_FORMAT_PNG, name);
  if (!std::filesystem::exists(base + ".png")) {
    std::fprintf(stderr, "saving %s.png failed\n", base.c_str());
    return 1;
  }
  std::printf("wrote %s.png\n", base.c_str());
  return 0;
}
