#include "linux_platform/ioctl.h"

#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/debug.h"
#include "platform/platform.h"

namespace lv::platform::linuxos {

namespace {

// A test's or a fuzz target's device in the system's place, for the
// process as the system is.
std::atomic<IoctlHandler> g_handler{nullptr};
// Where traces go instead of standard error. Process-wide for the reason
// the handler is: the nodes that trace are reached from objects and
// threads that hold no platform, and a test points them elsewhere.
std::atomic<DebugOutput*> g_trace{nullptr};

}  // namespace

void SetIoctlHandler(IoctlHandler handler) {
  g_handler.store(handler, std::memory_order_release);
}

void SetTraceOutput(DebugOutput* debug) {
  g_trace.store(debug, std::memory_order_release);
}

int Ioctl(int fd, unsigned long request, void* argument) {
  if (const IoctlHandler handler = g_handler.load(std::memory_order_acquire)) {
    return handler(fd, request, argument);
  }
  int r = 0;
  do {
    r = ioctl(fd, request, argument);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : r;
}

std::string Failure(std::string_view what, std::string_view node, int result) {
  std::string text = "Unable to ";
  text += what;
  text += " on ";
  text += node;
  text += ": ";
  text += std::strerror(-result);
  return text;
}

void Report(const std::string& text) {
  // A stream that fails every time it is started says so once, not on
  // every attempt: once for the process, whose standard error it is.
  static std::mutex mutex;
  static std::set<std::string> shown;
  {
    std::lock_guard lock(mutex);
    if (!shown.insert(text).second) return;
  }
  std::fprintf(stderr, "lumenvista-hd: %s\n", text.c_str());
}

bool DebugWanted() {
  const char* text = std::getenv("LUMENVISTA_DEBUG");
  return text != nullptr && *text != '\0';
}

void Trace(const std::string& text) {
  if (DebugOutput* debug = g_trace.load(std::memory_order_acquire)) {
    if (DebugEnabled(debug)) DebugReport(debug, text);
    return;
  }
  // As the platform's debug output writes: asked afresh, as the platform
  // made for each library object asks.
  if (DebugWanted()) std::fprintf(stderr, "lumenvista-hd: %s\n", text.c_str());
}

void ReportNoAccess(const std::string& node) {
  Report("cannot open " + node +
         ": Permission denied. Install the udev rule 70-lumenvista-hd.rules (in "
         "lib/udev/rules.d of the package; then unplug and plug in the camera): it lets the "
         "user at the seat open the camera, and its group rule users logged in otherwise "
         "(ssh). For this session only: \"sudo setfacl -m u:$USER:rw " +
         node + "\".");
}

}  // namespace lv::platform::linuxos
