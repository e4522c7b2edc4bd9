// lvcam grab: stream, decode and save frames, with a progress display and
// a summary of what came out.
#include <lumenvista/hdcam.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "frames.h"
#include "image_files.h"
#include "progress.h"
#include "session.h"
#include "settings.h"
#include "signals.h"

namespace lvcam {
namespace {

constexpr OptionSpec kGrabOptions[] = {
    {"frames", "N", "frames to grab (default 30)"},
    {"every", "K", "save every Kth frame instead of only the last"},
    {"out", "DIR", "directory for the pictures, created when missing (default .)"},
    {"formats", "LIST", "jpg, bmp, png, tif, comma-separated (default jpg)"},
    {"enlarge", "", "save enlarged to 3264x1836 by the camera's own save"},
    {"flat-field-from-first", "", "use the first frame as the flat-field reference"},
    {"timeout", "SECONDS", "give up when no frame arrives for this long (default 5)"},
};

constexpr char kDetails[] =
    "Settings given here apply to this run only; `lvcam set` keeps them.\n"
    "Pictures are named frame-NNNN after the frame's number; the summary lists them.";

struct GrabPlan : FrameOptions {
  GrabPlan() { frames = 30; }
  uint64_t every = 0;  // 0: only the last frame
  std::string out = ".";
  int32_t formats = HD_FORMAT_JPEG;
  bool enlarge = false;
  bool flatFieldFromFirst = false;

  bool Saves(uint64_t frame) const { return every == 0 ? frame == frames : frame % every == 0; }
};

int ReadPlan(const ParsedOptions& o, GrabPlan* plan) {
  if (int e = ReadFrameOptions("grab", o, plan); e != kExitOk) return e;
  std::string error;
  const auto usage = [&] { return Fail("grab", kExitUsage, error); };
  if (const auto* v = o.Value("every")) {
    const auto n = ParseInteger("every", *v, 1, 100000000, &error);
    if (!n) return usage();
    plan->every = static_cast<uint64_t>(*n);
    if (plan->every > plan->frames) {
      error = "--every " + *v + " saves nothing in " + std::to_string(plan->frames) + " frames";
      return usage();
    }
  }
  if (const auto* v = o.Value("out")) plan->out = *v;
  if (const auto* v = o.Value("formats")) {
    const auto bits = ParseFormats("formats", *v, &error);
    if (!bits) return usage();
    if (*bits == 0) {
      error = "--formats: no format given";
      return usage();
    }
    plan->formats = *bits;
  }
  plan->enlarge = o.Has("enlarge");
  plan->flatFieldFromFirst = o.Has("flat-field-from-first");
  return kExitOk;
}

std::string PictureBase(const GrabPlan& plan, uint64_t frame) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%04llu", static_cast<unsigned long long>(frame));
  return (std::filesystem::absolute(plan.out) / name).lexically_normal().string();
}

class Grab {
 public:
  Grab(const GrabPlan& plan, const char* name) : plan_(plan), name_(name), stream_("grab", name) {}

  int Run() {
    if (int e = StartWithSettings("grab", name_, &stream_, plan_.settings); e != kExitOk) {
      return e;
    }
    if (plan_.enlarge) HdSetImageFormat(plan_.formats, name_);
    averages_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(stream_.BufferSize())]);
    if (!averages_) return Fail("grab", kExitFailure, "out of memory");

    Progress progress(plan_.frames, isatty(STDERR_FILENO) != 0);
    const auto onPoll = [&] {
      progress.Update(stream_);
      return true;
    };
    for (uint64_t frame = 1; frame <= plan_.frames; ++frame) {
      const FrameStream::Wait wait = stream_.Next(plan_.timeout, onPoll);
      if (wait != FrameStream::Wait::kFrame) {
        progress.Finish(stream_);
        return WaitFailure("grab", wait, stream_, plan_.timeout);
      }
      if (frame == 1 && plan_.flatFieldFromFirst) {
        if (const int32_t rc = HdCalcFlatfield(stream_.Raw(), 0, name_); rc != HD_OK) {
          progress.Finish(stream_);
          return FailCall("grab", "HdCalcFlatfield", rc);
        }
        HdSetFlatfieldState(1, name_);
      }
      if (int e = DecodeAndSave(frame); e != kExitOk) {
        progress.Finish(stream_);
        return e;
      }
      progress.Update(stream_);
    }
    progress.Finish(stream_);
    return Summary();
  }

  // What was written, also when the run ended early.
  void ListWritten() const {
    for (const auto& file : written_) std::printf("wrote %s\n", file.c_str());
  }

 private:
  int DecodeAndSave(uint64_t frame) {
    const bool save = plan_.Saves(frame);
    const std::string base = save ? PictureBase(plan_, frame) : std::string();
    std::vector<std::string> files;
    if (save) files = FilesFor(base, plan_.formats);
    // The camera's own save happens inside the next decode of a frame of
    // the current size; a stale file must not pass for its result.
    RemoveFiles(files);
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
      const int32_t rc = HdSaveFile(stream_.Image(), base.c_str(), plan_.formats, name_);
      if (rc != HD_OK) return FailCall("grab", "HdSaveFile", rc);
    }
    return CheckWritten("grab", files, &written_);
  }

  int Summary() {
    const HdFrameHeader& h = stream_.ImageHeader();
    char size[24];
    const double seconds =
        std::chrono::duration<double>(stream_.LastFrameTime() - stream_.FirstFrameTime()).count();
    std::printf(
        "grabbed %llu frames of %.*s in %.2f s: %.1f frames per second, %llu polls "
        "without a new frame\n",
        static_cast<unsigned long long>(stream_.Frames()),
        static_cast<int>(SizeText(h, size).size()), size, seconds, stream_.Rate(),
        static_cast<unsigned long long>(stream_.EmptyPolls()));
    // HdCalcAverage also raises zero samples to 1, so it gets a copy.
    const size_t used = h.headerLength + static_cast<size_t>(h.height) * h.lineBytes;
    std::memcpy(averages_.get(), stream_.Image(), used);
    if (const int32_t rc = HdCalcAverage(averages_.get()); rc != HD_OK) {
      return FailCall("grab", "HdCalcAverage", rc);
    }
    HdFrameHeader means;
    std::memcpy(&means, averages_.get(), sizeof means);
    std::printf("mean levels of the last frame: blue %u, green %u, red %u\n",
                static_cast<unsigned>(means.mean0), static_cast<unsigned>(means.mean1),
                static_cast<unsigned>(means.mean2));
    return kExitOk;
  }

  const GrabPlan& plan_;
  const char* name_;
  FrameStream stream_;
  std::unique_ptr<uint8_t[]> averages_;
  std::vector<std::string> written_;
};

}  // namespace

const CommandSpec kGrabCommand{"grab",
                               "[options]",
                               "stream, decode and save frames (30 frames, the last as JPEG)",
                               kDetails,
                               {kGrabOptions, SharedSettingOptions(), CommonOptions()}};

int RunGrab(const ParsedOptions& options) {
  GrabPlan plan;
  if (int e = ReadPlan(options, &plan); e != kExitOk) return e;
  if (int e = PrepareOutputDirectory("grab", plan.out); e != kExitOk) return e;
  CameraSession session("grab");
  if (int e = session.Open(options); e != kExitOk) return e;
  StoredSettingsGuard guard(session.Name());
  if (plan.settings.ChangesStoredSettings() || plan.enlarge) guard.Arm();
  InstallStopSignals();
  Grab grab(plan, session.Name());
  const int result = grab.Run();
  grab.ListWritten();
  return result;
}

}  // namespace lvcam
