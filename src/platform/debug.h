// Failures the library keeps from its callers, so that an operation still
// gives the result it promises (a sensor transfer that went wrong, a
// configuration file that could not be written, a step of the video graph
// that failed), go to the debug output instead: one line each, saying what
// failed and why, "lumenvista-hd: " first. The text of a report is made
// only when the debug output is read (LUMENVISTA_DEBUG, or the simulated
// world's event log), so a failure nobody looks at costs one virtual call.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/result.h"

namespace lv::platform {

// Whether `debug` (a platform's debug output, may be null) is read.
inline bool DebugEnabled(const DebugOutput* debug) {
  return debug != nullptr && debug->Enabled();
}
inline bool DebugEnabled(const Platform& platform) {
  return DebugEnabled(platform.debug);
}

// Writes "lumenvista-hd: <text>" to `debug` (may be null: nothing).
void DebugReport(DebugOutput* debug, std::string_view text);

// Reports the text `makeText()` gives to `debug` (may be null), made only
// when it will be seen. A report never changes what the library does: one
// that cannot be made (no memory for its text) is left out.
template <class MakeText>
void ReportFailure(DebugOutput* debug, MakeText&& makeText) noexcept {
  if (!DebugEnabled(debug)) return;
  try {
    DebugReport(debug, makeText());
  } catch (...) {
  }
}
// The same, to the platform's debug output.
template <class MakeText>
void ReportFailure(const Platform& platform, MakeText&& makeText) noexcept {
  ReportFailure(platform.debug, std::forward<MakeText>(makeText));
}

// The system's words for an errno ("No space left on device").
std::string ErrorText(int error);
// "0x80004005" for a result code.
std::string ResultText(HRESULT hr);
// "0x0c" for a byte.
std::string ByteText(unsigned value);

// A step that can fail with every frame. The first failure of a run is
// reported whole; the ones after it are only counted, and the count goes
// out with the first failure's text each time it reaches a power of ten
// ("... (10 more so far)") and when the run ends ("... (41 more)"). A run
// ends when the step has worked `recovery` times in a row, so that a
// stream whose every other frame is bad is one run, not a line per frame;
// and when the step's stream ends (EndRun). Nothing is counted while the
// output is not read. Any thread; a success outside a run costs one atomic
// load.
class RepeatedFailure {
 public:
  // Reports go to `debug` (may be null: nowhere), which outlives the
  // object.
  explicit RepeatedFailure(DebugOutput* debug, uint32_t recovery = 100)
      : debug_(debug), recovery_(recovery) {}

  template <class MakeText>
  void Failed(MakeText&& makeText) noexcept {
    if (!DebugEnabled(debug_)) return;
    try {
      std::lock_guard lock(mutex_);
      if (run_.load(std::memory_order_relaxed) == 0) first_ = makeText();
      CountFailure();
    } catch (...) {
    }
  }
  void Succeeded() noexcept {
    if (run_.load(std::memory_order_relaxed) != 0) CountSuccess();
  }
  // The step will not be tried again (its stream is over): a run ends.
  void EndRun() noexcept;

 private:
  void CountFailure();  // mutex_ held
  void CountSuccess() noexcept;
  void EndRunLocked();

  DebugOutput* const debug_;
  const uint32_t recovery_;
  std::mutex mutex_;
  std::atomic<uint64_t> run_{0};  // failures of the run so far
  uint32_t worked_ = 0;           // successes since the run's last failure
  std::string first_;             // the run's first report
};

}  // namespace lv::platform
