// lvusbcam: the simulated Lumenvista HD camera as a real USB device. It
// plugs itself into the kernel's USB/IP virtual host controller over a
// socket pair, so the kernel's own drivers (uvcvideo, usbhid) bind to it,
// and unplugs itself on SIGTERM or SIGINT. Its settings come from
// LUMENVISTA_SIM (see rig_settings.h).
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "hardware/usb_identity.h"
#include "rig_settings.h"
#include "usb_camera.h"
#include "usbip_connection.h"
#include "vhci.h"

namespace {

using namespace lv::usbcam;

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: lvusbcam [--log FILE] [--vhci DIR] [--port N]\n\n"
               "Plugs the simulated Lumenvista HD camera into the USB/IP virtual host\n"
               "controller (vhci_hcd, which must be loaded) and serves it until SIGTERM or\n"
               "SIGINT, which unplug it. Settings come from LUMENVISTA_SIM.\n\n"
               "  --log FILE   write every request answered and every frame made to FILE\n"
               "               (- for standard output)\n"
               "  --vhci DIR   the controller's sysfs directory (default %s)\n"
               "  --port N     the controller port (default: the first free high-speed one)\n\n"
               "exit codes: 0 unplugged, 1 attach failed or the wire broke, 2 bad command\n"
               "line or settings.\n",
               kVhciDirectory);
}

int Fail(const std::string& text, int code) {
  std::fprintf(stderr, "lvusbcam: %s\n", text.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Signals arrive as readable data on a descriptor the wire loop polls.
  // Blocked before any thread starts, so that none of them takes one.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::string logPath;
  std::string vhci = kVhciDirectory;
  int port = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--log" && hasValue) {
      logPath = argv[++i];
    } else if (arg == "--vhci" && hasValue) {
      vhci = argv[++i];
    } else if (arg == "--port" && hasValue) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 0 || value > 255) return Fail("bad port", 2);
      port = static_cast<int>(value);
    } else {
      Usage(stderr);
      return 2;
    }
  }

  RigSettings settings;
  std::vector<std::string> problems;
  const char* text = std::getenv("LUMENVISTA_SIM");
  if (!ParseRigSettings(text != nullptr ? text : "", &settings, &problems)) {
    for (const auto& p : problems) {
      std::fprintf(stderr, "lvusbcam: LUMENVISTA_SIM: %s\n", p.c_str());
    }
    return 2;
  }
  std::FILE* log = nullptr;
  if (logPath == "-") {
    log = stdout;
  } else if (!logPath.empty()) {
    log = std::fopen(logPath.c_str(), "w");
    if (log == nullptr) return Fail("cannot write " + logPath + ": " + std::strerror(errno), 2);
  }
  PrepareWorld(settings, log != nullptr);
  UsbCamera camera(settings);
  const int stopFd = signalfd(-1, &stops, SFD_CLOEXEC);
  if (stopFd < 0) return Fail(std::string("signalfd: ") + std::strerror(errno), 1);

  int wire[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wire) != 0) {
    return Fail(std::string("socketpair: ") + std::strerror(errno), 1);
  }
  if (port < 0) port = FreeHighSpeedPort(VhciStatus(vhci));
  if (port < 0) return Fail("no free high-speed port on " + vhci + " (is vhci-hcd loaded?)", 1);
  std::string error;
  // Bus 1, device 2: any id will do, the controller only passes it back.
  if (!VhciAttach(vhci, port, wire[1], (1u << 16) | 2u, &error)) return Fail(error, 1);
  close(wire[1]);
  std::printf("lvusbcam: attached %04x:%04x to %s port %d\n", lv::hardware::kUsbVendorId,
              lv::hardware::kUsbProductId, vhci.c_str(), port);
  std::fflush(stdout);

  ConnectionOptions options;
  options.unplugAfter = settings.unplugAfter;
  options.flush = [log] { DrainEvents(log); };
  options.unplug = [&vhci, port] {
    std::string detachError;
    if (!VhciDetach(vhci, port, &detachError)) {
      std::fprintf(stderr, "lvusbcam: %s\n", detachError.c_str());
    }
  };
  UsbipConnection connection(wire[0], &camera.Device(), &camera.Video(), options);
  const int rc = connection.Run(stopFd);
  DrainEvents(log);
  close(wire[0]);
  std::printf("lvusbcam: unplugged after %u frames\n", camera.Video().FramesSent());
  if (log != nullptr && log != stdout) std::fclose(log);
  return rc;
}
