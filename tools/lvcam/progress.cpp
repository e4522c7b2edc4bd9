/*
 * Keeps one status line on standard error up to date while frames arrive. Update may be called for
 * every frame and lets a draw through at most every 100 ms; Finish ignores that limit and ends the
 * line. Both use Draw, which reads the stream's counters and has Fitted lay out the text for the
 * current terminal width.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace lvcam {

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

int StderrColumns() {
  struct winsize ws {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// The first draw is due at once, since next_ starts at the present time.
Progress::Progress(uint64_t total, bool enabled)
    : total_(total), enabled_(enabled), next_(Clock::now()) {}

std::string Progress::Line(uint64_t frames, uint64_t total, double rate, uint64_t dropped) {
  char text[160];
  if (total != 0) {
    std::snprintf(text, sizeof text, "%llu/%llu frames, %.1f fps, %llu dropped",
                  static_cast<unsigned long long>(frames), static_cast<unsigned long long>(total),
                  rate, static_cast<unsigned long long>(dropped));
  } else {
    std::snprintf(text, sizeof text, "%llu frames, %.1f fps, %llu dropped",
                  static_cast<unsigned long long>(frames), rate,
                  static_cast<unsigned long long>(dropped));
  }
  return text;
}

std::string Progress::Fitted(uint64_t frames, uint64_t total, double rate, uint64_t dropped,
                             int columns) {
  const std::string line = Line(frames, total, rate, dropped);
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  // "[" bar "] " around at least 10 cells, at most 30.
  const size_t spare = room > line.size() + 3 ? room - line.size() - 3 : 0;
  if (total == 0 || spare < 10) return line.substr(0, room);
  const size_t width = spare < 30 ? spare : 30;
  // With 80 columns, "12/30 frames, 29.8 fps, 0 dropped" leaves 43 spare cells, so the bar is 30
  // wide with 12 filled. Capping at the width keeps width - filled from wrapping below zero when
  // more frames come than expected.
  const uint64_t filled = frames >= total ? width : frames * width / total;
  std::string bar = "[";
  bar.append(filled, '#');
  bar.append(width - filled, '-');
  bar += "] ";
  return bar + line;
}

void Progress::Draw(const FrameStream& stream) {
  const std::string text =
      Fitted(stream.Frames(), total_, stream.Rate(), stream.Dropped(), StderrColumns());
  // The carriage return goes back to the line's start, and the escape sequence erases what a
  // longer earlier line left behind.
  std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Update(const FrameStream& stream) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now < next_) return;
  next_ = now + std::chrono::milliseconds(100);
  Draw(stream);
}

void Progress::Finish(const FrameStream& stream) {
  if (!enabled_) return;
  Draw(stream);
  std::fputc('\n', stderr);
}

}  // namespace lvcam
