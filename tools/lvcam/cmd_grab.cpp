// lvcam grab: stream, decode and save frames (or send them down a pipe),
// with a progress line on a terminal and a summary of what came out: how
// many frames, the rate by the camera's clock, and how many were lost.
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "frame_output.h"
#include "frames.h"
#include "image_files.h"
#include "output_names.h"
#include "progress.h"
#include "session.h"
#include "settings.h"
#include "signals.h"

namespace lvcam {
namespace {

constexpr char kDetails[] =
    "Settings given here apply to this run only; `lvcam set` keeps them.\n"
    "-o takes a name with a frame field (shot-%06d.png; the extension picks the\n"
    "format; its directory must exist), a directory (DIR/, made when missing;\n"
    "frame-0001.jpg ... in it, at least four digits), or - for the frames on\n"
    "standard output: MJPG frames as the camera sent them (JPEG pictures, which\n"
    "carry no rate: `| ffplay -framerate 30 -`), other formats decoded, as\n"
    "YUV4MPEG2 at the camera's rate (4:2:2, or 4:4:4 from RGB24), which plays\n"
    "with `lvcam grab -n 300 -o - | ffplay -`.";

// GrabCommand fills this while the options are parsed and at the start of its Run; Grab only reads
// it. Grab dereferences names without a check, so a plan may go to Grab only after
// OutputNames::Parse has succeeded.
struct GrabPlan {
  uint64_t frames = 30;
  uint64_t every = 0;  // 0: only the last frame
  std::optional<OutputNames> names;
  bool enlarge = false;
  bool flatFieldFromFirst = false;
  std::chrono::milliseconds timeout{5000};
  SettingRequest settings;

  // Frames count from 1. With 30 frames, every = 0 saves frame 30 alone, every = 10 saves 10, 20
  // and 30, and every = 7 saves 7, 14, 21 and 28 but not the last frame. Testing for 0 first also
  // keeps the modulo from dividing by zero.
  bool Saves(uint64_t frame) const { return every == 0 ? frame == frames : frame % every == 0; }
};

// One streaming run: Run starts the stream, passes each frame to Send (pipe) or DecodeAndSave
// (files), and ends in Summary unless something failed. The plan and the camera name are borrowed,
// so both must outlive the object. written_, sent_ and closed_ carry results from the per-frame
// methods to Run, Summary and ListWritten.
class Grab {
 public:
  Grab(const GrabPlan& plan, const char* name) : plan_(plan), name_(name), stream_("grab", name) {}

  int Run() {
    if (int e = StartWithSettings("grab", name_, &stream_, plan_.settings, kBurstQueue);
        e != kExitOk) {
      return e;
    }
    // HdSaveImage takes no format argument, so the formats for enlarged pictures are set once
    // here. The ordinary path passes them to HdSaveFile with each picture instead.
    if (plan_.enlarge) HdSetImageFormat(plan_.names->Formats(), name_);
    if (plan_.names->ToStdout()) {
      // Frames skipped by --every slow the pipe's rate with them.
      output_.SetRate(RateOfInterval(StreamInterval(name_), plan_.every));
    }
    // Summary needs this scratch buffer only after the last frame. Getting it before the loop
    // makes a lack of memory end the run before any frame is saved, and nothrow turns that into a
    // null pointer and a message instead of an exception.
    averages_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(stream_.BufferSize())]);
    if (!averages_) return Fail("grab", kExitFailure, "out of memory");

    Progress progress(plan_.frames, StderrIsTerminal() && !Quiet());
    const auto onIdle = [&] {
      progress.Update(stream_);
      return true;
    };
    for (uint64_t frame = 1; frame <= plan_.frames; ++frame) {
      const FrameStream::Wait wait = stream_.Next(plan_.timeout, onIdle);
      if (wait != FrameStream::Wait::kFrame) {
        progress.Finish(stream_);
        return WaitFailure("grab", wait, stream_, plan_.timeout);
      }
      if (Verbose()) Describe(frame);
      // The reference is computed from the raw data of frame 1 and switched on before that frame
      // reaches DecodeAndSave. GrabCommand::Run refuses this option together with -o -, so Send
      // never follows it.
      if (frame == 1 && plan_.flatFieldFromFirst) {
        if (const int32_t rc = HdCalcFlatfield(stream_.Raw(), 0, name_); rc != HD_OK) {
          progress.Finish(stream_);
          return FailCall("grab", "HdCalcFlatfield", rc);
        }
        HdSetFlatfieldState(1, name_);
      }
      const int e = plan_.names->ToStdout() ? Send(frame) : DecodeAndSave(frame);
      // Send reports a closed pipe as kExitOk with closed_ set, so the code alone would not stop
      // the loop. The frame in hand did not get through and is left out of the count: a pipe that
      // closes during frame 5 is reported as closed after 4 frames.
      if (e != kExitOk || closed_) {
        progress.Finish(stream_);
        if (closed_) {
          Note("grab", "standard output was closed after " + FramesText(frame - 1));
          return Summary();
        }
        return e;
      }
      progress.Update(stream_);
    }
    progress.Finish(stream_);
    return Summary();
  }

  // What was written, also when the run ended early.
  void ListWritten() const {
    if (Quiet()) return;
    for (const auto& file : written_) std::printf("wrote %s\n", file.c_str());
  }

 private:
  // The interval is the difference between two camera timestamps, in nanoseconds: 33,333,333
  // prints as +33.3 ms. Frame 1 has no predecessor and shows 0.0. The text goes to stderr because
  // standard output may be carrying frames.
  void Describe(uint64_t frame) {
    const LvFrameInfo& info = stream_.Info();
    const double ms = frame == 1 ? 0.0 : static_cast<double>(info.timestampNs - previousNs_) / 1e6;
    previousNs_ = info.timestampNs;
    std::fprintf(stderr, "frame %llu: sequence %u, %s, +%.1f ms, %u dropped before it\n",
                 static_cast<unsigned long long>(frame), info.sequence,
                 FourccName(info.fourcc).c_str(), ms, info.dropped);
  }

  // Without --every the pipe gets every frame, whereas files get only the last one; hence the
  // second test beside Saves. With --every 10, frames 10, 20, 30 and so on are sent and the others
  // are skipped without an error.
  int Send(uint64_t frame) {
    if (!plan_.Saves(frame) && plan_.every != 0) return kExitOk;
    std::string problem;
    switch (output_.Write(&stream_, name_, &problem)) {
      case FrameOutput::Result::kWritten:
        ++sent_;
        return kExitOk;
      case FrameOutput::Result::kClosed:
        closed_ = true;
        return kExitOk;
      case FrameOutput::Result::kFailed:
        break;
    }
    return Fail("grab", kExitFailure, problem);
  }

  // Frames that are not saved are decoded too, so a decoding failure in any of them ends the run,
  // and Summary finds the last frame's image in stream_. For such frames the file list stays
  // empty.
  int DecodeAndSave(uint64_t frame) {
    const bool save = plan_.Saves(frame);
    const std::string base = save ? plan_.names->Base(frame) : std::string();
    std::vector<OutputNames::File> files;
    if (save) files = plan_.names->Files(frame);
    // The camera's own save happens inside the next decode of a frame of
    // the current size; a stale file must not pass for its result.
    RemoveFiles(files);
    // This only asks for the save; the picture is written during the Decode below, so the call has
    // to come first. Whether the files really appeared is found out by CheckWritten at the end.
    if (save && plan_.enlarge) {
      if (const int32_t rc = HdSaveImage(base.c_str(), 2, name_); rc != HD_OK) {
        return FailCall("grab", "HdSaveImage", rc);
      }
    }
    if (std::string problem; !stream_.Decode(&problem)) {
      return Fail("grab", kExitFailure, problem);
    }
    if (!save) return kExitOk;
    if (!plan_.enlarge) {
      const int32_t rc = HdSaveFile(stream_.Image(), base.c_str(), plan_.names->Formats(), name_);
      // A write error may concern just one of several formats, so SaveFailed sorts out which files
      // exist. Other codes are reported as a failed library call.
      if (rc == HD_E_WRITE) return SaveFailed(files);
      if (rc != HD_OK) return FailCall("grab", "HdSaveFile", rc);
    }
    return CheckWritten("grab", files, &written_);
  }

  // The files that came out are listed with the others; the first one
  // missing is named with what the disk says (full, read-only).
  int SaveFailed(const std::vector<OutputNames::File>& files) {
    std::vector<OutputNames::File> missing;
    for (const auto& file : files) {
      std::vector<std::string> one;
      std::error_code ec;
      if (std::filesystem::is_regular_file(file.library, ec)) {
        if (CheckWritten("grab", {file}, &one) == kExitOk) written_.push_back(one.front());
      } else {
        missing.push_back(file);
      }
    }
    if (missing.empty()) return Fail("grab", kExitFiles, "HdSaveFile failed to write a file");
    const HdFrameHeader& h = stream_.ImageHeader();
    // The size of the uncompressed rows, given to WriteProblem as the space needed: 1080 rows of
    // 5760 bytes make 6,220,800. The cast makes the multiplication run in size_t.
    const size_t bytes = static_cast<size_t>(h.height) * h.lineBytes;
    const std::string why = WriteProblem(plan_.names->Directory(), bytes);
    return Fail("grab", kExitFiles,
                "cannot write " + missing.front().wanted + ": " +
                    (why.empty() ? "the library could not write it" : why));
  }

  // Reached after a full run and after a closed pipe, and its result becomes the exit code. With
  // --quiet it returns at once, before any averages are computed.
  int Summary() {
    if (Quiet()) return kExitOk;
    // Standard output carries the frames when they go down a pipe.
    std::FILE* out = plan_.names->ToStdout() ? stderr : stdout;
    const HdFrameHeader& h = stream_.ImageHeader();
    char size[24];
    // A width of 0 means no decoded image is described by the header, so the text falls back to a
    // plain word. Frames piped as the camera delivered them are named by their format instead of a
    // size.
    std::string sizeText(h.width != 0 ? SizeText(h, size) : std::string_view("frames"));
    if (plan_.names->ToStdout() && FrameOutput::AsDelivered(stream_)) {
      sizeText = FourccName(stream_.Info().fourcc);
    }
    if (stream_.Frames() >= 2) {
      std::fprintf(out,
                   "grabbed %s of %s in %.2f s by the camera's clock: %.1f frames per second, "
                   "%llu dropped\n",
                   FramesText(stream_.Frames()).c_str(), sizeText.c_str(), stream_.Seconds(),
                   stream_.Rate(), static_cast<unsigned long long>(stream_.Dropped()));
    } else if (stream_.Frames() == 1) {
      // One frame has no time between frames, so no rate and nothing lost.
      std::fprintf(out, "grabbed 1 frame of %s\n", sizeText.c_str());
    } else {
      std::fprintf(out, "grabbed no frame\n");
    }
    if (plan_.names->ToStdout()) {
      std::fprintf(out, "sent %s to standard output\n", FramesText(sent_).c_str());
      return kExitOk;
    }
    if (stream_.Frames() == 0) return kExitOk;
    // HdCalcAverage also raises zero samples to 1, so it gets a copy.
    const size_t used = h.headerLength + static_cast<size_t>(h.height) * h.lineBytes;
    std::memcpy(averages_.get(), stream_.Image(), used);
    if (const int32_t rc = HdCalcAverage(averages_.get()); rc != HD_OK) {
      return FailCall("grab", "HdCalcAverage", rc);
    }
    HdFrameHeader means;
    std::memcpy(&means, averages_.get(), sizeof means);
    std::fprintf(out, "mean levels of the last frame: blue %u, green %u, red %u\n",
                 static_cast<unsigned>(means.mean0), static_cast<unsigned>(means.mean1),
                 static_cast<unsigned>(means.mean2));
    return kExitOk;
  }

  const GrabPlan& plan_;
  const char* name_;
  FrameStream stream_;
  FrameOutput output_;
  std::unique_ptr<uint8_t[]> averages_;
  std::vector<std::string> written_;
  int64_t previousNs_ = 0;
  // Counts frames actually written to the pipe, not those grabbed: 30 frames with --every 10 give
  // 3 here.
  uint64_t sent_ = 0;
  bool closed_ = false;
};

// Register binds the options to the members, so the object must live until parsing is over and Run
// is called. Run settles everything that can be refused without a camera, such as values, names
// and the output directory, before it opens the session.
class GrabCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& program) override {
    CLI::App* c = program.add_subcommand(
        "grab", "stream, decode and save frames (30 frames, the last as JPEG)");
    c->add_option("-n,--frames", plan_.frames, "frames to grab (1..100000000, default 30)")
        ->type_name("N")
        ->check(WholeNumber(1, 100000000));
    // The check refuses 0, so a 0 in every_ can only mean that the option was not given.
    c->add_option("--every", every_, "save every Kth frame instead of only the last")
        ->type_name("K")
        ->check(WholeNumber(1, 100000000));
    AddText(c, &out_, "-o,--out", "NAME|DIR|-",
            "where pictures go: a name with a frame field, a directory (created when "
            "missing), or - for standard output (default: the current directory)");
    AddText(c, &formats_, "-f,--formats", "LIST",
            "jpg, bmp, png, tif, comma-separated (default: the -o extension's, else jpg)");
    c->add_flag("--enlarge", plan_.enlarge, "save enlarged to 3264x1836 by the camera's own save");
    c->add_flag("--flat-field-from-first", plan_.flatFieldFromFirst,
                "use the first frame as the flat-field reference");
    AddTimeoutOption(c, &timeout_);
    AddSettingOptions(c, &settings_, SettingScope::kRun);
    AddCommonOptions(c, &common_);
    c->footer(kDetails);
    return c;
  }

  int Run() override {
    BeginCommand(common_);
    std::string error;
    const auto usage = [&] { return Fail("grab", kExitUsage, error); };
    if (every_ != 0) {
      plan_.every = every_;
      if (plan_.every > plan_.frames) {
        error = "--every " + std::to_string(every_) + " saves nothing in " +
                std::to_string(plan_.frames) + " frames";
        return usage();
      }
    }
    // The number of pictures the run will save, for OutputNames::Parse: 30 frames with --every 7
    // give 30 / 7 = 4, and without --every it is 1.
    const uint64_t pictures = plan_.every == 0 ? 1 : plan_.frames / plan_.every;
    plan_.names =
        OutputNames::Parse(out_.value, formats_.value, plan_.frames, pictures, "frame", &error);
    if (!plan_.names) return usage();
    if (plan_.names->ToStdout() && (plan_.enlarge || plan_.flatFieldFromFirst)) {
      error = "-o - sends the frames as they are decoded; --enlarge does not apply";
      if (!plan_.enlarge) error = "-o - does not take --flat-field-from-first";
      return usage();
    }
    plan_.timeout = TimeoutOf(timeout_);
    if (ReadSettings(settings_, &plan_.settings, &error) != kExitOk) return usage();
    // With SIGPIPE ignored, writing to a closed pipe fails with an error instead of killing the
    // process, which lets the run still print its summary.
    if (!plan_.names->ToStdout()) {
      if (int e = PrepareOutputDirectory("grab", plan_.names->Directory(),
                                         plan_.names->NamesDirectory(),
                                         " (or give -o DIR/ to have lvcam make a directory)");
          e != kExitOk) {
        return e;
      }
    } else {
      // A reader that goes away ends the run; it is not an error.
      std::signal(SIGPIPE, SIG_IGN);
    }
    // The session is declared before grab, so it is destroyed after it: the stream inside Grab
    // goes first, while the camera name it was given still belongs to a live session.
    CameraSession session("grab");
    if (int e = session.Open(common_, Storage::kLeaveAlone); e != kExitOk) return e;
    InstallStopSignals();
    Grab grab(plan_, session.Name());
    const int result = grab.Run();
    grab.ListWritten();
    return result;
  }

 private:
  CommonOptions common_;
  SettingOptions settings_;
  GrabPlan plan_;
  uint64_t every_ = 0;
  TextOption out_, formats_;
  double timeout_ = 5;
};

}  // namespace

std::unique_ptr<Command> MakeGrabCommand() {
  return std::make_unique<GrabCommand>();
}

}  // namespace lvcam
