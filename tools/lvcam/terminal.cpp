/*
 * Puts the terminal into raw key input on the alternate screen and brings it back. The saved modes
 * sit in file globals, not in the object, because Restore runs both from Leave and, as the
 * emergency hook, inside signal handlers. Call Enter first: until then Reenter, Leave and PollKey
 * do nothing.
 */
#include "terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "signals.h"

namespace lvcam {
namespace {

// Saved where the signal handlers can reach it without locks.
struct termios g_saved;
// Also tells whether standard input is a terminal in raw mode. Set only once g_saved is filled, so
// Restore can't apply empty modes.
volatile sig_atomic_t g_haveSaved = 0;

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    // A signal may interrupt the write before any byte went out; try the same bytes again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Async-signal-safe: only tcsetattr and write.
void Restore() {
  WriteAll(STDOUT_FILENO, kLeaveScreen, sizeof kLeaveScreen - 1);
  if (g_haveSaved != 0) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
}

bool ApplyRaw() {
  // Starting from the saved modes gives Reenter the same result as Enter.
  struct termios raw = g_saved;
  // Keys arrive one by one without echo; Ctrl-C still raises SIGINT.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both at 0, read returns at once even without input.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
}

}  // namespace

TerminalSize QueryTerminalSize() {
  TerminalSize size;
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size.columns = ws.ws_col;
    size.rows = ws.ws_row;
  }
  return size;
}

bool RawTerminal::Enter() {
  if (entered_) return true;
  if (isatty(STDIN_FILENO) != 0) {
    if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return false;
    g_haveSaved = 1;
    if (!ApplyRaw()) {
      g_haveSaved = 0;
      return false;
    }
  }
  // Hooked before the screen switches, so a signal in between still restores it.
  SetEmergencyHook(Restore);
  WriteAll(STDOUT_FILENO, kEnterScreen, sizeof kEnterScreen - 1);
  entered_ = true;
  return true;
}

void RawTerminal::Reenter() {
  if (!entered_) return;
  if (g_haveSaved != 0) (void)ApplyRaw();
  WriteAll(STDOUT_FILENO, kEnterScreen, sizeof kEnterScreen - 1);
}

void RawTerminal::Leave() {
  if (!entered_) return;
  SetEmergencyHook(nullptr);
  Restore();
  g_haveSaved = 0;
  entered_ = false;
}

char RawTerminal::PollKey() {
  // Piped input is never read as keys.
  if (g_haveSaved == 0) return 0;
  struct pollfd fd {};
  fd.fd = STDIN_FILENO;
  fd.events = POLLIN;
  if (poll(&fd, 1, 0) <= 0 || (fd.revents & POLLIN) == 0) return 0;
  char key = 0;
  return read(STDIN_FILENO, &key, 1) == 1 ? key : 0;
}

void WriteOut(std::string_view text) {
  WriteAll(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace lvcam
