/*
 * Formats debug lines and thins out the reports of a step that keeps failing. RepeatedFailure
 * counts a run under its mutex: CountFailure extends it and reports at chosen counts, while
 * CountSuccess ends it after enough consecutive successes.
 */
#include "platform/debug.h"

#include <cstdio>
#include <cstring>

namespace lv::platform {
namespace {

// The lower bound also keeps out 0, which would divide forever. 1000 reduces to 1 and passes; 20
// stops at 2 and fails.
bool PowerOfTen(uint64_t n) {
  if (n < 10) return false;
  while (n % 10 == 0) n /= 10;
  return n == 1;
}

}  // namespace

void DebugReport(DebugOutput* debug, std::string_view text) {
  if (debug == nullptr) return;
  std::string line = "lumenvista-hd: ";
  line += text;
  debug->Write(line);
}

std::string ErrorText(int error) {
  // A step that failed without saying why leaves errno as it was, often 0.
  if (error == 0) return "no reason given";
  return std::strerror(error);
}

std::string ResultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(hr));
  return text;
}

std::string ByteText(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value & 0xFFu);
  return text;
}

void RepeatedFailure::CountFailure() {
  const uint64_t run = run_.load(std::memory_order_relaxed) + 1;
  run_.store(run, std::memory_order_relaxed);
  worked_ = 0;
  if (run == 1) {
    DebugReport(debug_, first_);
  } else if (PowerOfTen(run - 1)) {
    DebugReport(debug_, first_ + " (" + std::to_string(run - 1) + " more so far)");
  }
}

void RepeatedFailure::CountSuccess() noexcept {
  try {
    std::lock_guard lock(mutex_);
    // Tested again under the lock, since another thread may have ended the run after Succeeded
    // looked.
    if (run_.load(std::memory_order_relaxed) == 0) return;
    if (++worked_ >= recovery_) EndRunLocked();
  } catch (...) {
  }
}

void RepeatedFailure::EndRun() noexcept {
  try {
    std::lock_guard lock(mutex_);
    EndRunLocked();
  } catch (...) {
  }
}

void RepeatedFailure::EndRunLocked() {
  const uint64_t run = run_.load(std::memory_order_relaxed);
  // Cleared before the report, so the run is over even if building its text throws.
  run_.store(0, std::memory_order_relaxed);
  worked_ = 0;
  if (run > 1) DebugReport(debug_, first_ + " (" + std::to_string(run - 1) + " more)");
}

}  // namespace lv::platform
