// The terminal of the live view: raw key input, the alternate screen and a
// hidden cursor while it runs, and the way back on every exit, including
// signals (through the emergency hook of signals.h) and Ctrl-Z.
#pragma once

#include <string_view>

namespace lvcam {

struct TerminalSize {
  int columns = 80;
  int rows = 24;
};

// The size of the terminal on standard output (80 x 24 when unknown).
TerminalSize QueryTerminalSize();

class RawTerminal {
 public:
  RawTerminal() = default;
  ~RawTerminal() { Leave(); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // Switches standard input to raw mode (when it is a terminal) and
  // standard output to the alternate screen. False with nothing changed
  // when standard input's modes cannot be read or set.
  bool Enter();
  // Takes the terminal again after SIGCONT.
  void Reenter();
  void Leave();

  // The next key pressed, or 0 when none is waiting.
  char PollKey();

 private:
  bool entered_ = false;
};

// Writes all of `text` to standard output.
void WriteOut(std::string_view text);

}  // namespace lvcam
