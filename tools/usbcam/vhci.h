// The kernel's USB/IP virtual host controller, reached through sysfs: a
// device is plugged in by writing "<port> <socket fd> <devid> <speed>" to
// its attach file (the kernel takes over its end of an already connected
// socket) and unplugged by writing the port to its detach file.
#pragma once

#include <cstdint>
#include <string>

namespace lv::usbcam {

inline constexpr const char* kVhciDirectory = "/sys/devices/platform/vhci_hcd.0";

// The first free high-speed port in the text of the controller's status
// file, or -1 when none is free or the text is not a status listing.
int FreeHighSpeedPort(const std::string& status);

// Plugs the device on the far end of `fd` into `port` at high speed.
bool VhciAttach(const std::string& directory, int port, int fd, uint32_t devid, std::string* error);
bool VhciDetach(const std::string& directory, int port, std::string* error);
// The status file's text ("" when it cannot be read).
std::string VhciStatus(const std::string& directory);

}  // namespace lv::usbcam
