/*
 * Plugs devices into the kernel's virtual USB controller through text files in its directory. A
 * caller reads VhciStatus, picks a port with FreeHighSpeedPort and hands it to VhciAttach with a
 * connected socket; VhciDetach later takes the same port. Nothing is remembered between calls, so
 * the caller keeps the port number.
 */
#include "vhci.h"

#include <fcntl.h>
#include <linux/usbip.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace lv::usbcam {
namespace {

constexpr int kSpeedHigh = 3;  // USB_SPEED_HIGH

bool WriteFile(const std::string& path, const std::string& text, std::string* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // The command goes out in a single write, and a short count is treated as failure rather than
  // continued.
  const ssize_t n = write(fd, text.data(), text.size());
  // Saved because close may overwrite errno before the message is built.
  const int saved = errno;
  close(fd);
  if (n != static_cast<ssize_t>(text.size())) {
    *error = "writing '" + text + "' to " + path + " failed: " + std::strerror(saved);
    return false;
  }
  return true;
}

bool Number(const std::string& token, int* value) {
  // Six digits at most keep the value under a million, so the int cannot overflow.
  if (token.empty() || token.size() > 6) return false;
  int v = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

// Heading lines and "ss" rows fail the number parsing and are skipped. A row starting "hs 0000
// 004" gives port 0 in state 4, VDEV_ST_NULL, and is returned.
int FreeHighSpeedPort(const std::string& status) {
  std::istringstream lines(status);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string first, second, third;
    fields >> first >> second >> third;
    int port = -1, state = -1;
    // Newer kernels start each line with the hub's speed ("hs" or "ss");
    // older ones had high-speed ports only and no such column.
    if (first == "hs") {
      if (!Number(second, &port) || !Number(third, &state)) continue;
    } else if (!Number(first, &port) || !Number(second, &state)) {
      continue;
    }
    if (state == VDEV_ST_NULL) return port;
  }
  return -1;
}

bool VhciAttach(const std::string& directory, int port, int fd, uint32_t devid,
                std::string* error) {
  // Port 0, socket 5 and devid 65538 produce "0 5 65538 3".
  const std::string text = std::to_string(port) + " " + std::to_string(fd) + " " +
                           std::to_string(devid) + " " + std::to_string(kSpeedHigh);
  return WriteFile(directory + "/attach", text, error);
}

bool VhciDetach(const std::string& directory, int port, std::string* error) {
  return WriteFile(directory + "/detach", std::to_string(port), error);
}

std::string VhciStatus(const std::string& directory) {
  const int fd = open((directory + "/status").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  // Reading stops at end of file or on an error; text gathered before an error is still returned.
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

}  // namespace lv::usbcam
