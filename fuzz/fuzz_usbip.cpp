// lvusbcam's USB/IP wire as a host might write it: the input after its first
// byte is everything the host sends (CMD_SUBMIT and CMD_UNLINK headers, OUT
// data after them) on one end of a socket pair, then the host closes its
// side; the whole camera (descriptors, standard requests, the video
// function's control, probe and commit requests, the extension unit's
// bridge commands, the HID interface's reports, bulk and interrupt
// transfers) serves the other end. The first byte picks the control
// interfaces the camera has. Threads of their own write the host's bytes
// and read the device's answers, so that neither side waits on the other.
// Besides any memory fault, the connection ends the way the bytes say: as
// closed by the host after whole requests, or broken at the first header
// that is no request, at a header cut short or at OUT data shorter than
// its header says.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "rig_settings.h"
#include "usb_camera.h"
#include "usbip_connection.h"
#include "usbip_wire.h"

namespace {

using namespace lv::usbcam;

// 0 when the bytes are whole requests, 1 when the wire breaks in them.
int ExpectedEnd(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at < size) {
    if (size - at < kUsbipHeaderSize) return 1;
    UsbipRequest request;
    if (ParseRequest(data + at, &request) != ParseResult::kOk) return 1;
    at += kUsbipHeaderSize;
    if (request.command == kUsbipCmdSubmit && request.direction == kUsbipDirOut) {
      if (size - at < request.transferLength) return 1;
      at += request.transferLength;
    }
  }
  return 0;
}

const RigSettings& Settings(uint8_t choice) {
  static const std::vector<RigSettings> all = [] {
    std::vector<RigSettings> settings;
    for (const char* text : {"channel=both", "channel=xu,format=mjpg", "channel=hid,fps=5"}) {
      RigSettings s;
      if (!ParseRigSettings(text, &s, nullptr)) std::abort();
      settings.push_back(s);
    }
    return settings;
  }();
  return all[choice % all.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const RigSettings& settings = Settings(data[0]);
  // No event log: it would grow with every input.
  PrepareWorld(settings, false);
  UsbCamera camera(settings);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  const int host = fds[0];
  const int device = fds[1];
  // The host's bytes go in, then its side closes; its answers are read
  // until the device closes the wire.
  std::thread writer([host, data, size] {
    size_t at = 1;
    while (at < size) {
      const ssize_t n = send(host, data + at, size - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    shutdown(host, SHUT_WR);
  });
  std::thread reader([host] {
    uint8_t sink[4096];
    while (read(host, sink, sizeof sink) > 0) {
    }
  });
  UsbipConnection connection(device, &camera.Device(), &camera.Video(), ConnectionOptions{});
  const int end = connection.Run(-1);
  shutdown(device, SHUT_RDWR);
  writer.join();
  reader.join();
  close(device);
  close(host);
  FUZZ_CHECK(end == ExpectedEnd(data + 1, size - 1));
  return 0;
}
