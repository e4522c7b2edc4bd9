#include "linux_platform/ioctl.h"

#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/debug.h"
#include "platform/platform.h"

namespace lv::platform::linuxos {

namespace {

std::atomic<IoctlHandler> g_handler{nullptr};

}  // namespace

void SetIoctlHandler(IoctlHandler handler) {
  g_handler.store(handler, std::memory_order_release);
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
  // every attempt.
  static std::mutex mutex;
  static std::set<std::string> shown;
  {
    std::lock_guard lock(mutex);
    if (!shown.insert(text).second) return;
  }
  std::fprintf(stderr, "lumenvista-hd: %s\n", text.c_str());
}

void Trace(const std::string& text) {
  ReportFailure([&] { return text; });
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
