// lvcam histogram: the statistics block of a decoded frame drawn as a PNG
// picture through the library's own PNG writer.
#include <lumenvista/hdcam.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "frames.h"
#include "histogram_picture.h"
#include "image_files.h"
#include "output_names.h"
#include "session.h"
#include "settings.h"
#include "signals.h"

namespace lvcam {
namespace {

// Waits for the Nth frame of a stream started with this run's settings, copies out the statistics
// of that decoded frame, and draws them into a picture buffer that the library saves as PNG.
// Options, output name and output directory are settled before the camera is opened, so a mistake
// there ends the run without a stream. The stream lives in an inner block of Run and is gone
// before drawing starts; the statistics and the session outlive it, because saving still needs the
// session's name.
constexpr char kDetails[] =
    "Panels from top to bottom: all channels, blue, green, red; levels 0..255\n"
    "from left to right, counts upwards. Settings given here apply to this run\n"
    "only; nothing is stored.";

// The mean weights each level by its count: 10 samples at level 100 and 30 at level 200 give 7000
// / 40 = 175.0.
void PrintLevels(const char* label, const HdHistogram& histogram) {
  double total = 0, weighted = 0;
  for (int level = 0; level < 256; ++level) {
    total += histogram.count[level];
    // The level is cast first, so the product is formed in double and cannot overflow an integer
    // type.
    weighted += static_cast<double>(level) * histogram.count[level];
  }
  // An empty histogram has total 0; the test prints a mean of 0.0 instead of dividing by zero.
  std::printf("%-8s levels %d..%d, mean %.1f, %.0f samples\n", label, histogram.lowest,
              histogram.highest, total > 0 ? weighted / total : 0.0, total);
}

class HistogramCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& program) override {
    CLI::App* c =
        program.add_subcommand("histogram", "draw a decoded frame's histograms as a picture");
    AddText(c, &out_, "-o,--out", "FILE",
            "the picture to write; its extension picks the format (default histogram.png; a "
            "directory gets histogram.png in it)");
    // The lower bound of 1 guarantees that the loop in Run takes and decodes at least one frame
    // before the statistics are read.
    c->add_option("-n,--frames", frames_,
                  "draw the Nth frame, letting exposure settle first (default 5)")
        ->type_name("N")
        ->check(WholeNumber(1, 100000000));
    c->add_flag("--log", log_, "scale the bars by the logarithm of the counts");
    AddTimeoutOption(c, &timeout_);
    AddSettingOptions(c, &settings_, SettingScope::kRun);
    AddCommonOptions(c, &common_);
    c->footer(kDetails);
    return c;
  }

  int Run() override;

 private:
  CommonOptions common_;
  SettingOptions settings_;
  TextOption out_;
  uint64_t frames_ = 5;
  bool log_ = false;
  double timeout_ = 5;
};

int HistogramCommand::Run() {
  BeginCommand(common_);
  std::string error;
  SettingRequest settings;
  if (ReadSettings(settings_, &settings, &error) != kExitOk) {
    return Fail("histogram", kExitUsage, error);
  }
  std::string out = out_.Given() ? out_.value : "histogram.png";
  std::error_code ec;
  // A trailing slash counts as a directory even when none exists yet, so "shots/" becomes
  // shots/histogram.png. With ec given, is_directory reports a failed lookup as false and does not
  // throw.
  const bool namesDirectory = out.back() == '/' || std::filesystem::is_directory(out, ec);
  if (namesDirectory) out = (std::filesystem::path(out) / "histogram.png").string();
  const auto names = OutputNames::Parse(out, "", 1, 1, "histogram", &error, HD_FORMAT_PNG, false);
  // Without a value, error already holds Parse's reason; a name that parsed but means standard
  // output gets its own message.
  if (!names || names->ToStdout()) {
    if (names) error = "-o: the histogram is a picture file; - is not one";
    return Fail("histogram", kExitUsage, error);
  }
  if (int e = PrepareOutputDirectory("histogram", names->Directory(), namesDirectory,
                                     " (or give -o DIR/ to have lvcam make a directory)");
      e != kExitOk) {
    return e;
  }
  const auto timeout = TimeoutOf(timeout_);

  CameraSession session("histogram");
  if (int e = session.Open(common_, Storage::kLeaveAlone); e != kExitOk) return e;
  InstallStopSignals();
  // Declared outside the block so that it survives the stream.
  HdFrameStatistics statistics;
  {
    FrameStream stream("histogram", session.Name());
    if (int e = StartWithSettings("histogram", session.Name(), &stream, settings); e != kExitOk) {
      return e;
    }
    // Every frame is decoded: an automatic stretch follows the frames.
    while (stream.Frames() < frames_) {
      const FrameStream::Wait wait = stream.Next(timeout);
      if (wait != FrameStream::Wait::kFrame) {
        return WaitFailure("histogram", wait, stream, timeout);
      }
      if (!stream.Decode(&error)) return Fail("histogram", kExitFailure, error);
    }
    if (!ReadStatistics(stream.Image(), stream.BufferSize(), &statistics)) {
      return Fail("histogram", kExitFailure, "the decoded frame carries no statistics");
    }
  }
  std::vector<uint8_t> picture;
  DrawHistograms(statistics, log_, &picture);
  const auto files = names->Files(1);
  // An old picture is removed only now, once the new one is drawn, so the failures above leave it
  // in place, and a file found afterwards comes from this save.
  RemoveFiles(files);
  const std::string base = names->Base(1);
  if (const int32_t rc = HdSaveFile(picture.data(), base.c_str(), names->Formats(), session.Name());
      rc != HD_OK) {
    return FailCall("histogram", "HdSaveFile", rc);
  }
  std::vector<std::string> written;
  if (int e = CheckWritten("histogram", files, &written); e != kExitOk) return e;
  if (!Quiet()) {
    PrintLevels("combined", statistics.combined);
    const char* const channels[3] = {"blue", "green", "red"};
    // Labels and channels pair by index, 0 blue to 2 red; reorder one and the other must follow.
    for (int c = 0; c < 3; ++c) PrintLevels(channels[c], statistics.channel[c]);
    for (const auto& file : written) std::printf("wrote %s\n", file.c_str());
  }
  return kExitOk;
}

}  // namespace

std::unique_ptr<Command> MakeHistogramCommand() {
  return std::make_unique<HistogramCommand>();
}

}  // namespace lvcam
