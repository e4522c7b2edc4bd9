// lvcam histogram: the statistics block of a decoded frame drawn as a PNG
// picture through the library's own PNG writer.
#include <lumenvista/hdcam.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "frames.h"
#include "histogram_picture.h"
#include "image_files.h"
#include "session.h"
#include "settings.h"
#include "signals.h"

namespace lvcam {
namespace {

constexpr OptionSpec kHistogramOptions[] = {
    {"out", "FILE", "the PNG to write (default histogram.png; .png is added when missing)"},
    {"frames", "N", "draw the Nth frame, letting exposure settle first (default 5)"},
    {"log", "", "scale the bars by the logarithm of the counts"},
    {"timeout", "SECONDS", "give up when no frame arrives for this long (default 5)"},
};

constexpr char kDetails[] =
    "Panels from top to bottom: all channels, blue, green, red; levels 0..255\n"
    "from left to right. Settings given here apply to this run only.";

// The library appends ".png" to the base it is given.
std::string PngBase(std::string path) {
  if (path.size() > 4) {
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".png") path.resize(path.size() - 4);
  }
  return (std::filesystem::absolute(path)).lexically_normal().string();
}

void PrintLevels(const char* label, const HdHistogram& histogram) {
  double total = 0, weighted = 0;
  for (int level = 0; level < 256; ++level) {
    total += histogram.count[level];
    weighted += static_cast<double>(level) * histogram.count[level];
  }
  std::printf("%-8s levels %d..%d, mean %.1f, %.0f samples\n", label, histogram.lowest,
              histogram.highest, total > 0 ? weighted / total : 0.0, total);
}

}  // namespace

const CommandSpec kHistogramCommand{"histogram",
                                    "[--out FILE] [options]",
                                    "draw a decoded frame's histograms as a PNG",
                                    kDetails,
                                    {kHistogramOptions, SharedSettingOptions(), CommonOptions()}};

int RunHistogram(const ParsedOptions& options) {
  FrameOptions read;
  read.frames = 5;
  if (int e = ReadFrameOptions("histogram", options, &read); e != kExitOk) return e;
  const SettingRequest& settings = read.settings;
  std::string error;
  const std::string* out = options.Value("out");
  const std::string base = PngBase(out != nullptr ? *out : "histogram.png");
  const std::string dir = std::filesystem::path(base).parent_path().string();
  if (int e = PrepareOutputDirectory("histogram", dir); e != kExitOk) return e;

  CameraSession session("histogram");
  if (int e = session.Open(options); e != kExitOk) return e;
  StoredSettingsGuard guard(session.Name());
  if (settings.ChangesStoredSettings()) guard.Arm();
  InstallStopSignals();
  HdFrameStatistics statistics;
  {
    FrameStream stream("histogram", session.Name());
    if (int e = StartWithSettings("histogram", session.Name(), &stream, settings); e != kExitOk) {
      return e;
    }
    // Every frame is decoded: an automatic stretch follows the frames.
    while (stream.Frames() < read.frames) {
      const FrameStream::Wait wait = stream.Next(read.timeout);
      if (wait != FrameStream::Wait::kFrame) {
        return WaitFailure("histogram", wait, stream, read.timeout);
      }
      if (!stream.Decode(&error)) return Fail("histogram", kExitFailure, error);
    }
    if (!ReadStatistics(stream.Image(), stream.BufferSize(), &statistics)) {
      return Fail("histogram", kExitFailure, "the decoded frame carries no statistics");
    }
  }
  std::vector<uint8_t> picture;
  DrawHistograms(statistics, options.Has("log"), &picture);
  const std::vector<std::string> files = FilesFor(base, HD_FORMAT_PNG);
  RemoveFiles(files);
  if (const int32_t rc = HdSaveFile(picture.data(), base.c_str(), HD_FORMAT_PNG, session.Name());
      rc != HD_OK) {
    return FailCall("histogram", "HdSaveFile", rc);
  }
  std::vector<std::string> written;
  if (int e = CheckWritten("histogram", files, &written); e != kExitOk) return e;
  PrintLevels("combined", statistics.combined);
  const char* const channels[3] = {"blue", "green", "red"};
  for (int c = 0; c < 3; ++c) PrintLevels(channels[c], statistics.channel[c]);
  std::printf("wrote %s\n", written.front().c_str());
  return kExitOk;
}

}  // namespace lvcam
