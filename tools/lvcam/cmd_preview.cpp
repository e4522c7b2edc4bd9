// lvcam preview: the live picture in the terminal with frame rate and
// exposure in a status line; q quits.
#include <lumenvista/hdcam.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "frames.h"
#include "session.h"
#include "settings.h"
#include "signals.h"
#include "terminal.h"
#include "terminal_picture.h"

namespace lvcam {
namespace {

// Shows decoded frames in the terminal until q, the frame limit or a failure. PreviewCommand
// checks the settings and the terminal before it opens the camera, then hands over to Preview,
// which owns the stream, the raw terminal and the picture. Each turn of its loop waits for a
// frame, decodes it, draws it with a status line and reads the keys; the same key check is passed
// to the wait, so q also works while no frame comes. Raw mode is left before a message or the
// closing summary is printed.
constexpr char kDetails[] =
    "Keys: q quits. Settings given here apply to this run only.\n"
    "Needs a terminal with 24-bit colour on standard output.";

class Preview {
 public:
  Preview(const char* name, uint64_t limit, std::chrono::milliseconds timeout)
      : name_(name), limit_(limit), timeout_(timeout), stream_("preview", name) {}

  int Run(const SettingRequest& settings) {
    // The stream starts before raw mode is entered, so a failure here is reported on an ordinary
    // terminal.
    if (int e = StartWithSettings("preview", name_, &stream_, settings); e != kExitOk) return e;
    if (!terminal_.Enter()) {
      return Fail("preview", kExitFailure, "cannot switch the terminal to raw mode");
    }
    size_ = QueryTerminalSize();
    windowStart_ = Clock::now();
    // Returning false asks the wait to stop, which comes back as kCancelled; that counts as a
    // normal quit and ends with the summary.
    const auto keys = [&] { return !TakeQuit(); };
    while (limit_ == 0 || stream_.Frames() < limit_) {
      const FrameStream::Wait wait = stream_.Next(timeout_, keys);
      if (wait == FrameStream::Wait::kCancelled) break;
      if (wait != FrameStream::Wait::kFrame) {
        // Leave comes first so that the failure message is printed on the restored terminal.
        terminal_.Leave();
        return WaitFailure("preview", wait, stream_, timeout_);
      }
      if (std::string problem; !stream_.Decode(&problem)) {
        terminal_.Leave();
        return Fail("preview", kExitFailure, problem);
      }
      Show();
      // Checked after each drawn frame too, so q does not depend on the wait having idle time.
      if (TakeQuit()) break;
    }
    terminal_.Leave();
    // A rate needs two frames; with fewer, only the count is printed.
    if (stream_.Frames() >= 2) {
      std::printf("preview: %s, %.1f frames per second\n", FramesText(stream_.Frames()).c_str(),
                  stream_.Rate());
    } else {
      std::printf("preview: %s\n", FramesText(stream_.Frames()).c_str());
    }
    return kExitOk;
  }

 private:
  // Reads waiting keys; also follows the terminal's size and a return from
  // Ctrl-Z, which happen between frames.
  bool TakeQuit() {
    if (TakeContinued()) {
      // The shell has used the screen in the meantime, so the mode is set up again and a new
      // TerminalPicture replaces the one with the old layout.
      terminal_.Reenter();
      picture_ = TerminalPicture();
    }
    if (TakeWindowChange()) size_ = QueryTerminalSize();
    bool quit = false;
    // Reads until no key is waiting, even after a q, so that typed keys do not pile up; other keys
    // are dropped.
    for (char key = terminal_.PollKey(); key != 0; key = terminal_.PollKey()) {
      if (key == 'q' || key == 'Q') quit = true;
    }
    return quit;
  }

  void Show() {
    const HdFrameHeader& h = stream_.ImageHeader();
    // The layout is renewed only when the picture needs it for this image or terminal size, not
    // for each frame.
    if (picture_.NeedsLayout(h.width, h.height, size_)) picture_.Layout(h.width, h.height, size_);
    ++windowFrames_;
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - windowStart_).count();
    // The rate is averaged over windows of at least one second: 31 frames in 1.24 s show as 25.0.
    // Until the first window closes the line shows 0.0.
    if (elapsed >= 1.0) {
      fps_ = static_cast<double>(windowFrames_) / elapsed;
      windowFrames_ = 0;
      windowStart_ = now;
    }
    char status[160];
    char size[24];
    const auto sizeText = SizeText(h, size);
    // snprintf cuts a line that is too long for the buffer. The size text is printed by its
    // length, so it needs no ending zero.
    std::snprintf(status, sizeof status,
                  " %.1f fps | exposure %.1f ms | gain %d | %.*s | frame %llu | q quits", fps_,
                  static_cast<double>(HdGetExposure(name_)), HdGetAnaloggain(name_),
                  static_cast<int>(sizeText.size()), sizeText.data(),
                  static_cast<unsigned long long>(stream_.Frames()));
    // Clearing keeps the string's memory, so later frames can be built without allocating again.
    text_.clear();
    picture_.Render(stream_.Image(), h, status, &text_);
    WriteOut(text_);
  }

  // Only the pointer is kept, so the session that supplied the name must outlive this object.
  const char* name_;
  uint64_t limit_;
  std::chrono::milliseconds timeout_;
  FrameStream stream_;
  RawTerminal terminal_;
  TerminalPicture picture_;
  TerminalSize size_;
  std::string text_;
  Clock::time_point windowStart_;
  uint64_t windowFrames_ = 0;
  double fps_ = 0.0;
};

class PreviewCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& program) override {
    CLI::App* c = program.add_subcommand("preview", "live view in the terminal (q quits)");
    c->add_option("-n,--frames", limit_, "stop after N frames (default: run until q)")
        ->type_name("N")
        ->check(WholeNumber(1, 100000000));
    AddTimeoutOption(c, &timeout_);
    AddSettingOptions(c, &settings_, SettingScope::kRun);
    AddCommonOptions(c, &common_);
    c->footer(kDetails);
    return c;
  }

  int Run() override {
    BeginCommand(common_);
    std::string error;
    SettingRequest settings;
    if (ReadSettings(settings_, &settings, &error) != kExitOk) {
      return Fail("preview", kExitUsage, error);
    }
    // Checked before the camera is opened, so redirected output is refused as a usage error
    // without touching it.
    if (isatty(STDOUT_FILENO) == 0) {
      return Fail("preview", kExitUsage, "standard output is not a terminal");
    }
    CameraSession session("preview");
    if (int e = session.Open(common_, Storage::kLeaveAlone); e != kExitOk) return e;
    InstallStopSignals();
    // Declared after the session and so destroyed before it, which ends the stream first and keeps
    // the name valid throughout.
    Preview preview(session.Name(), limit_, TimeoutOf(timeout_));
    return preview.Run(settings);
  }

 private:
  CommonOptions common_;
  SettingOptions settings_;
  // 0 means no limit. The option accepts 1 and up, so 0 can only mean that -n was not given.
  uint64_t limit_ = 0;
  double timeout_ = 5;
};

}  // namespace

std::unique_ptr<Command> MakePreviewCommand() {
  return std::make_unique<PreviewCommand>();
}

}  // namespace lvcam
