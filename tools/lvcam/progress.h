// Progress of a frame loop on standard error: a bar redrawn in place on a
// terminal, a plain line once a second otherwise (logs, pipes, tests).
#pragma once

#include <cstdint>
#include <string>

#include "frames.h"

namespace lvcam {

class Progress {
 public:
  // `total` frames are expected; `terminal` picks the bar.
  Progress(uint64_t total, bool terminal);
  // Call after every frame and every empty poll; draws when due.
  void Update(const FrameStream& stream);
  // Ends the bar's line (the plain form prints nothing more).
  void Finish(const FrameStream& stream);

  // The text of one report, without line end: "12/30 frames, 29.8 fps,
  // 40 polls without a new frame".
  static std::string Line(uint64_t frames, uint64_t total, double rate, uint64_t emptyPolls);
  // The bar: "[#####-----] " then Line.
  static std::string Bar(uint64_t frames, uint64_t total, double rate, uint64_t emptyPolls,
                         int width);

 private:
  void Draw(const FrameStream& stream);
  uint64_t total_;
  bool terminal_;
  bool drawn_ = false;
  Clock::time_point next_;
};

}  // namespace lvcam
