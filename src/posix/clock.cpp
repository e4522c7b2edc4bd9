#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "posix/posix.h"

namespace lv::platform::posix {

void RealClock::Sleep(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void RealClock::SleepUnless(int milliseconds, std::condition_variable& wake,
                            std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) {
  if (milliseconds <= 0) return;
  (void)wake.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
}

void StderrMessageBox::Show(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void SilentDebugOutput::Write(std::string_view text) {
  (void)text;
}

bool DebugWanted() {
  const char* text = std::getenv("LUMENVISTA_DEBUG");
  return text != nullptr && *text != '\0';
}

void StderrDebugOutput::Write(std::string_view text) {
  if (!enabled_) return;
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace lv::platform::posix
