// Progress of a frame loop on standard error: a line redrawn in place,
// only when standard error is a terminal, and never wider than it.
#pragma once

#include <cstdint>
#include <string>

#include "frames.h"

namespace lvcam {

class Progress {
 public:
  // `total` frames are expected (0: unknown). `enabled`: standard error is
  // a terminal and --quiet was not given.
  Progress(uint64_t total, bool enabled);
  // Call after every frame and whenever idle; draws when due.
  void Update(const FrameStream& stream);
  // Draws the final state and ends the line.
  void Finish(const FrameStream& stream);

  // The report: "12/30 frames, 29.8 fps, 0 dropped".
  static std::string Line(uint64_t frames, uint64_t total, double rate, uint64_t dropped);
  // The report with a bar in front, all of it at most `columns` - 1 wide
  // (a terminal wraps a line that fills its last column); the bar shrinks
  // and goes first, then the report is cut.
  static std::string Fitted(uint64_t frames, uint64_t total, double rate, uint64_t dropped,
                            int columns);

 private:
  void Draw(const FrameStream& stream);
  uint64_t total_;
  bool enabled_;
  bool drawn_ = false;
  Clock::time_point next_;
};

// Whether standard error is a terminal; its width in columns (80 when
// unknown).
bool StderrIsTerminal();
int StderrColumns();

}  // namespace lvcam
