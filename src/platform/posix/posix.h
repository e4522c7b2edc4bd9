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
};

// Debug text on standard error, one line each, when `enabled`.
class StderrDebugOutput final : public DebugOutput {
 public:
  explicit StderrDebugOutput(bool enabled) : enabled_(enabled) {}
  void Write(std::string_view text) override;

 private:
  const bool enabled_;
};

// Robust process-shared mutexes in POSIX shared memory, one object per
// name, so that another process is really excluded and a holder that died
// is reported as abandoned.
class SharedMemoryMutexFactory final : public NamedMutexFactory {
 public:
  std::unique_ptr<NamedMutex> Create(const std::string& name) override;
};

// The shared-memory object name used for a mutex name.
std::string SharedMemoryName(const std::string& mutexName);

}  // namespace lv::platform::posix
