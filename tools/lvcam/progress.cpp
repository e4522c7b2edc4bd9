#include "progress.h"

#include <cstdio>

namespace lvcam {

Progress::Progress(uint64_t total, bool terminal)
    : total_(total), terminal_(terminal), next_(Clock::now() + std::chrono::seconds(1)) {
  if (terminal_) next_ = Clock::now();
}

std::string Progress::Line(uint64_t frames, uint64_t total, double rate, uint64_t emptyPolls) {
  char text[160];
  std::snprintf(text, sizeof text, "%llu/%llu frames, %.1f fps, %llu polls without a new frame",
                static_cast<unsigned long long>(frames), static_cast<unsigned long long>(total),
                rate, static_cast<unsigned long long>(emptyPolls));
  return text;
}

std::string Progress::Bar(uint64_t frames, uint64_t total, double rate, uint64_t emptyPolls,
                          int width) {
  const uint64_t filled = total == 0 ? 0 : frames * static_cast<uint64_t>(width) / total;
  std::string bar = "[";
  for (int i = 0; i < width; ++i) bar += static_cast<uint64_t>(i) < filled ? '#' : '-';
  return bar + "] " + Line(frames, total, rate, emptyPolls);
}

void Progress::Draw(const FrameStream& stream) {
  if (terminal_) {
    const std::string bar = Bar(stream.Frames(), total_, stream.Rate(), stream.EmptyPolls(), 30);
    std::fprintf(stderr, "\r%s\x1b[K", bar.c_str());
  } else {
    const std::string line = Line(stream.Frames(), total_, stream.Rate(), stream.EmptyPolls());
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Update(const FrameStream& stream) {
  const Clock::time_point now = Clock::now();
  if (now < next_) return;
  next_ = now + (terminal_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000));
  Draw(stream);
}

void Progress::Finish(const FrameStream& stream) {
  if (!terminal_) return;
  Draw(stream);
  std::fputc('\n', stderr);
}

}  // namespace lvcam
