// lvcam record: a clip of the camera's frames in a Matroska or AVI file,
// MJPG frames muxed as they came, other formats encoded, each frame at the
// time the camera took it.
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "frames.h"
#include "image_files.h"
#include "progress.h"
#include "recorder.h"
#include "session.h"
#include "settings.h"
#include "signals.h"

namespace lvcam {
namespace {

// Writes the camera's frames into a clip file or to standard output, each with its capture time.
// Run settles what it can from the options, starts the stream and takes a first frame, because
// format and size, and with them the default codec, are known only then. After the recorder is
// opened, a loop copies the current frame's bytes, writes them and waits for the next, until the
// time or frame limit or an error ends it. All ways out of the loop lead through closing the
// recorder and printing the summary.
constexpr char kDetails[] =
    "MJPG frames go into the file as the camera sent them (--codec copy, the\n"
    "default for them); YUY2, UYVY and RGB24 frames are encoded as MJPEG (the\n"
    "default) or FFV1 (lossless). The frames are the camera's, before any decode:\n"
    "gamma curves, stretch, flip and the region of interest do not apply.\n"
    "-o - writes Matroska to standard output: lvcam record -o - | ffplay -";

void NoteReaderLeft(uint64_t frames) {
  Note("record", "standard output was closed after " + FramesText(frames));
}

// A clip whose writing failed (a full disk) is kept for what it holds,
// which is said as a player reads it back; one that holds no frame is
// removed. Never "wrote": the file is not the clip that was asked for.
int KeptOfFailedClip(const std::string& path, uint64_t recorded, int result) {
  const std::string file = std::filesystem::absolute(path).lexically_normal().string();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return result;
  const Recorder::Contents kept = Recorder::Inspect(file);
  if (kept.frames == 0) {
    std::filesystem::remove(file, ec);
    if (!Quiet()) std::printf("removed %s: no whole frame reached it\n", file.c_str());
    return result;
  }
  if (!Quiet()) {
    std::printf("kept %s, cut short: %llu of the %llu frames recorded (%.2f s)\n", file.c_str(),
                static_cast<unsigned long long>(kept.frames),
                static_cast<unsigned long long>(recorded), kept.seconds);
  }
  return result;
}

class RecordCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& program) override {
    CLI::App* c = program.add_subcommand("record", "record a clip into a .mkv or .avi file");
    AddText(c, &out_, "-o,--out", "FILE", "the clip: NAME.mkv, NAME.avi, or - (default clip.mkv)");
    c->add_option("--seconds", seconds_, "length of the clip by the camera's clock (default 10)")
        ->type_name("SECONDS")
        ->check(PositiveSeconds(86400));
    c->add_option("-n,--frames", frames_, "stop after N frames (default: by --seconds)")
        ->type_name("N")
        ->check(WholeNumber(1, 100000000));
    AddText(c, &codec_, "--codec", "copy|mjpeg|ffv1",
            "copy MJPG frames, or encode (default: copy for MJPG, mjpeg otherwise)");
    c->add_option("--quality", quality_, "MJPEG encoding quality (1..100, default 85)")
        ->type_name("Q")
        ->check(WholeNumber(1, 100));
    AddTimeoutOption(c, &timeout_);
    AddSettingOptions(c, &settings_, SettingScope::kRecord);
    AddCommonOptions(c, &common_);
    c->footer(kDetails);
    return c;
  }

  int Run() override;

 private:
  CommonOptions common_;
  SettingOptions settings_;
  TextOption out_, codec_;
  double seconds_ = 10;
  // 0 stands for no frame count given, which is why the option itself accepts only 1 and up.
  uint64_t frames_ = 0;
  int quality_ = 85;
  double timeout_ = 5;
};

int RecordCommand::Run() {
  BeginCommand(common_);
  std::string error;
  SettingRequest settings;
  if (ReadSettings(settings_, &settings, &error) != kExitOk) {
    return Fail("record", kExitUsage, error);
  }
  Recorder::Setup setup;
  setup.path = out_.Given() ? out_.value : "clip.mkv";
  setup.quality = quality_;
  if (Recorder::ContainerOf(setup.path).empty()) {
    return Fail("record", kExitUsage,
                "-o: " + setup.path +
                    ": lvcam records into .mkv or .avi files (or - for "
                    "Matroska on standard output)");
  }
  std::optional<Recorder::Codec> codec;
  if (const auto* v = codec_.Get()) {
    if (*v == "copy") {
      codec = Recorder::Codec::kCopy;
    } else if (*v == "mjpeg") {
      codec = Recorder::Codec::kMjpeg;
    } else if (*v == "ffv1") {
      codec = Recorder::Codec::kFfv1;
    } else {
      return Fail("record", kExitUsage, "--codec: '" + *v + "' is none of copy, mjpeg, ffv1");
    }
  }
  if (setup.path != "-") {
    const std::string dir =
        std::filesystem::absolute(setup.path).lexically_normal().parent_path().string();
    if (int e = PrepareOutputDirectory("record", dir, false); e != kExitOk) return e;
  } else {
    std::signal(SIGPIPE, SIG_IGN);
  }
  CameraSession session("record");
  if (int e = session.Open(common_, Storage::kLeaveAlone); e != kExitOk) return e;
  InstallStopSignals();
  const char* name = session.Name();
  FrameStream stream("record", name);
  if (int e = StartWithSettings("record", name, &stream, settings, kBurstQueue); e != kExitOk) {
    return e;
  }
  // The frames are whole whatever the region of interest; the grab would
  // crop the converted copy only.
  (void)HdSetRoiState(0, name);
  const auto timeout = TimeoutOf(timeout_);
  // The first frame tells the format and size.
  const FrameStream::Wait first = stream.Next(timeout);
  if (first != FrameStream::Wait::kFrame) return WaitFailure("record", first, stream, timeout);
  setup.fourcc = stream.Info().fourcc;
  (void)HdGetRawSize(&setup.width, &setup.height, name);
  setup.intervalNs = StreamInterval(name) * 100;
  if (setup.intervalNs <= 0) setup.intervalNs = 1000000000 / 30;
  setup.codec = codec.value_or(setup.fourcc == LV_FOURCC_MJPG ? Recorder::Codec::kCopy
                                                              : Recorder::Codec::kMjpeg);
  if (setup.codec == Recorder::Codec::kCopy && setup.fourcc != LV_FOURCC_MJPG) {
    return Fail("record", kExitUsage,
                "--codec copy needs MJPG frames; the camera streams " + FourccName(setup.fourcc) +
                    " (give --stream-format mjpg, or --codec mjpeg or ffv1)");
  }
  if (setup.codec != Recorder::Codec::kCopy && setup.fourcc != LV_FOURCC_YUY2 &&
      setup.fourcc != LV_FOURCC_UYVY && setup.fourcc != LV_FOURCC_BGR3) {
    // Encoding takes the camera's raw frames; compressed ones are not
    // decoded again for it.
    return Fail("record", kExitUsage,
                std::string("--codec ") +
                    (setup.codec == Recorder::Codec::kMjpeg ? "mjpeg" : "ffv1") +
                    " encodes yuy2, uyvy or rgb24 frames; the camera streams " +
                    FourccName(setup.fourcc) + " (give --stream-format yuy2, or --codec copy" +
                    (setup.fourcc == LV_FOURCC_MJPG ? ")" : " with --stream-format mjpg)"));
  }
  Recorder recorder;
  const bool toStdout = setup.path == "-";
  if (!recorder.Open(setup, &error)) {
    if (recorder.ReaderLeft()) {
      NoteReaderLeft(0);
      return kExitOk;
    }
    return Fail("record", toStdout ? kExitFailure : kExitFiles, error);
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.BufferSize()));
  const int64_t limitNs = std::llround(seconds_ * 1e9);
  Progress progress(frames_, StderrIsTerminal() && !Quiet());
  const auto onIdle = [&] {
    progress.Update(stream);
    return true;
  };
  int result = kExitOk;
  bool fileFailed = false;  // a write to the clip failed: it may hold less
  int64_t endNs = 0;        // when the clip ends by the time
  while (true) {
    const LvFrameInfo& info = stream.Info();
    // --frames, or the time: a frame taken after the clip's end is left out,
    // and the one before it lasts until the end.
    if (info.timestampNs - stream.FirstTimestampNs() >= limitNs) {
      endNs = stream.FirstTimestampNs() + limitNs;
      break;
    }
    int32_t length = 0;
    int32_t rc = LvGetFrameBytes(bytes.data(), static_cast<int32_t>(bytes.size()), &length, name);
    if (rc == HD_E_ARGUMENT && length > 0) {
      bytes.resize(static_cast<size_t>(length));
      rc = LvGetFrameBytes(bytes.data(), length, &length, name);
    }
    if (rc != HD_OK) {
      result = FailCall("record", "LvGetFrameBytes", rc);
      break;
    }
    if (!recorder.Write(bytes.data(), static_cast<size_t>(length), info.timestampNs, &error)) {
      // A reader that goes away ends the clip, as it ends a grab.
      if (!recorder.ReaderLeft()) {
        result = Fail("record", kExitFiles, error);
        fileFailed = true;
      }
      break;
    }
    progress.Update(stream);
    if (frames_ != 0 && recorder.Frames() >= frames_) break;
    const FrameStream::Wait wait = stream.Next(timeout, onIdle);
    if (wait != FrameStream::Wait::kFrame) {
      progress.Finish(stream);
      result = WaitFailure("record", wait, stream, timeout);
      break;
    }
  }
  progress.Finish(stream);
  // The clip is finished whatever ended it, so that what was recorded plays.
  if (!recorder.Close(&error, endNs) && !recorder.ReaderLeft() && !fileFailed) {
    if (result == kExitOk) result = Fail("record", kExitFiles, error);
    fileFailed = true;
  }
  if (recorder.ReaderLeft()) NoteReaderLeft(recorder.Frames());
  if (fileFailed && !toStdout) return KeptOfFailedClip(setup.path, recorder.Frames(), result);
  if (!Quiet()) {
    std::FILE* out = toStdout ? stderr : stdout;
    const char* how = setup.codec == Recorder::Codec::kCopy    ? "as the camera sent them"
                      : setup.codec == Recorder::Codec::kMjpeg ? "encoded as MJPEG"
                                                               : "encoded as FFV1";
    if (recorder.Frames() >= 2) {
      std::fprintf(out,
                   "recorded %s of %dx%d %s (%s) in %.2f s: %.1f frames per second, %llu "
                   "dropped\n",
                   FramesText(recorder.Frames()).c_str(), setup.width, setup.height,
                   FourccName(setup.fourcc).c_str(), how, recorder.Seconds(),
                   recorder.Seconds() > 0
                       ? static_cast<double>(recorder.Frames()) / recorder.Seconds()
                       : 0.0,
                   static_cast<unsigned long long>(stream.Dropped()));
    } else {
      // A single frame lasts one frame interval; that is no rate.
      std::fprintf(out, "recorded %s of %dx%d %s (%s), %.2f s long\n",
                   FramesText(recorder.Frames()).c_str(), setup.width, setup.height,
                   FourccName(setup.fourcc).c_str(), how, recorder.Seconds());
    }
    if (!toStdout && recorder.Frames() > 0) {
      std::fprintf(out, "wrote %s\n",
                   std::filesystem::absolute(setup.path).lexically_normal().string().c_str());
    }
  }
  return result;
}

}  // namespace

std::unique_ptr<Command> MakeRecordCommand() {
  return std::make_unique<RecordCommand>();
}

}  // namespace lvcam
