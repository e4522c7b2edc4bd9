// The parts of the seam that Linux really provides.
#pragma once

#include "platform/platform.h"

namespace lv::platform::posix {

class RealClock final : public Clock {
 public:
  void Sleep(int milliseconds) override;
  void SleepUnless(int milliseconds, std::condition_variable& wake,
                   std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) override;
};

// Shows message texts on standard error.
class StderrMessageBox final : public MessageBox {
 public:
  void Show(std::string_view text) override;
};

// Debugger output goes nowhere unless a debugger asks for it.
class SilentDebugOutput final : public DebugOutput {
 public:
  void Write(std::string_view text) override;
  bool Enabled() const override { return false; }
};

// Whether the user asked for the library's debug text: LUMENVISTA_DEBUG
// set to anything but the empty text.
bool DebugWanted();

// Debug text on standard error, one line each, when `enabled`.
class StderrDebugOutput final : public DebugOutput {
 public:
  explicit StderrDebugOutput(bool enabled) : enabled_(enabled) {}
  void Write(std::string_view text) override;
  bool Enabled() const override { return enabled_; }

 private:
  const bool enabled_;
};

// The lock of one file, shared by the threads of this process and by every
// process that locks the same file: a recursive timed mutex for the
// threads, then flock(2) on an open file description of this process's
// own, tried until the wait's time is up (flock has no time limit). The
// kernel drops a lock whose holder died, so nothing of a holder outlives
// it, nor can a holder that died be told from one that let go: a wait
// never ends abandoned. Opening needs only read access to the file, and
// leaves nothing behind. Handles on the same file in one process are one
// mutex; a forked child opens the file again before it waits, as the
// description it shares with its parent would let both in at once.
// Null, with errno set, when the file cannot be opened.
std::unique_ptr<NamedMutex> OpenFileLock(const std::string& path);

// Robust recursive mutexes in memory that this process shares with the
// processes it forks afterwards and with no other, one for each name: a
// holder that died is reported as abandoned, and the mutex is usable again
// after that report. A name's memory is made at its first Create and kept
// until the process ends (its forked children may still use it).
class ForkSharedMutexFactory final : public NamedMutexFactory {
 public:
  std::unique_ptr<NamedMutex> Create(const std::string& name) override;
};

}  // namespace lv::platform::posix
