// One attached device on a USB/IP wire: reads the host's submits and
// unlinks, answers control transfers at once, keeps IN transfers on the
// streaming and interrupt endpoints pending until there is something to
// send, and answers an unlink of a pending transfer as cancelled. Every
// request from the host is checked against its own lengths before it is
// used; a header that cannot be a request ends the connection, since the
// wire can no longer be followed.
//
// The kernel's sender puts its queued submits on the wire before its
// queued unlinks, but a transfer queued and cancelled while the sender is
// between the two goes out as its unlink first and then itself. Submits
// of one device come in seqnum order, so an unlink of a seqnum past the
// last submit is of a transfer still on its way: it is held until that
// transfer arrives, which is then cancelled (RET_UNLINK -ECONNRESET, no
// RET_SUBMIT), or until a later submit shows it will never come (status
// 0). Answering it at once would be wrong either way: status 0 makes the
// host give the URB back, and the RET_SUBMIT that follows names a URB the
// host no longer has, on which it drops the device; -ECONNRESET before the
// host has moved the URB to its sent list leaves the URB waiting for ever.
//
// Event lines written here (hex; the setup packet's fields, then the data):
//   usb.control <type> <request> <value> <index> <length> [<out data>] -> [<in data>]|stall
//   usb.protocol <what>        a header that ended the connection
//   usb.unlink-early <seqnum>  a transfer cancelled before it arrived (decimal)
//   usb.unplug                 the device asked to be unplugged
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "usb_device.h"
#include "usbip_wire.h"
#include "uvc_function.h"

namespace lv::usbcam {

struct ConnectionOptions {
  // Unplug after this many frames went out (0: never).
  int unplugAfter = 0;
  // Asks the host to drop the device (writes the port to vhci's detach);
  // the host then closes the wire.
  std::function<void()> unplug;
  // Called after every request the connection handled, to move the event
  // lines out (the rig writes them to its log).
  std::function<void()> flush;
  // How long to wait for the host to close the wire after an unplug.
  std::chrono::milliseconds unplugGrace{5000};
};

class UsbipConnection {
 public:
  UsbipConnection(int fd, UsbDevice* device, UvcFunction* video, ConnectionOptions options);

  // Serves the wire until the host closes it, `stopFd` (when not -1)
  // becomes readable, or the wire breaks. A stop or an unplug asks the
  // host to drop the device and waits for it to close the wire. Returns 0
  // when the host closed the wire, 1 when the wire broke.
  int Run(int stopFd);

 private:
  struct Pending {
    uint32_t seqnum = 0;
    uint32_t ep = 0;
    uint32_t length = 0;
  };
  // An unlink of a transfer that has not arrived yet.
  struct EarlyUnlink {
    uint32_t seqnum = 0;  // the unlink's own, for its answer
    uint32_t target = 0;
  };
  // A host that sends unlinks of transfers it never sends cannot make the
  // device hold them without end: past this many the oldest is answered.
  static constexpr size_t kMaxEarlyUnlinks = 64;

  enum class Wire { kOpen, kClosed, kBroken };
  // Reads one request and answers or queues it.
  Wire HandleRequest();
  bool Submit(const UsbipRequest& request);
  bool Unlink(const UsbipRequest& request);
  // Answers the held unlinks that `seqnum` settles; whether it cancels
  // that transfer itself. False in `*ok` when the wire broke.
  bool SettleEarlyUnlinks(uint32_t seqnum, bool* ok);
  bool ReplyUnlink(uint32_t seqnum, int32_t status);
  bool ServeStream(Clock::time_point* due);
  bool Reply(uint32_t seqnum, int32_t status, const uint8_t* data, uint32_t length);
  bool UnplugDue() const;
  void BeginUnplug();
  bool ReadAll(void* bytes, size_t count);
  bool WriteAll(const void* bytes, size_t count);

  int fd_;
  UsbDevice* device_;
  UvcFunction* video_;
  ConnectionOptions options_;
  std::deque<Pending> stream_;  // IN transfers waiting on the streaming endpoint
  std::vector<Pending> held_;   // IN transfers on the interrupt endpoint
  std::vector<EarlyUnlink> early_;
  uint32_t lastSubmit_ = 0;
  bool anySubmit_ = false;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> in_;
  bool unplugging_ = false;
};

}  // namespace lv::usbcam
