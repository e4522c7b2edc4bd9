/*
 * Runs one USB/IP socket from a single poll loop. Each pass of Run first lets ServeStream answer
 * queued streaming transfers, then sleeps until the next frame is due, a request arrives or a stop
 * is asked for, and HandleRequest reads exactly one request. Submit answers control transfers on
 * the spot and queues the streaming and interrupt ones; Unlink takes them out of those queues
 * again or holds an unlink that came ahead of its submit. The buffers out_ and in_ are reused by
 * every transfer, so a reply is written before the next one is prepared.
 */
#include "usbip_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "hid_function.h"
#include "sim/devices/event_log.h"

namespace lv::usbcam {
namespace {

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

// Seqnums wrap: `a` comes after `b` when it is less than half the range ahead.
bool After(uint32_t a, uint32_t b) {
  // The difference is taken modulo 2^32, so 1 comes after 0xFFFFFFFF: it is 2 ahead.
  return static_cast<int32_t>(a - b) > 0;
}

// Gives poll its timeout: -1 waits without limit when no deadline is set, 0 returns at once when
// it has passed. Rounding up matters, since 0.4 ms cut to 0 would spin the loop until the
// deadline. The cap of 60000 keeps the value within int; a wait that ends early is simply worked
// out again on the next pass.
int TimeoutMs(Clock::time_point until, Clock::time_point now) {
  if (until == Clock::time_point::max()) return -1;
  if (until <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::min<int64_t>(ms, 60000));
}

}  // namespace

// The descriptor and both pointers are used as given and must stay valid while Run is working; Run
// returns without closing the descriptor.
UsbipConnection::UsbipConnection(int fd, UsbDevice* device, UvcFunction* video,
                                 ConnectionOptions options)
    : fd_(fd), device_(device), video_(video), options_(std::move(options)) {}

bool UsbipConnection::ReadAll(void* bytes, size_t count) {
  auto* p = static_cast<uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = read(fd_, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool UsbipConnection::WriteAll(const void* bytes, size_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    // A host that has dropped the wire must not kill the device with
    // SIGPIPE: the write fails and the loop sees the end.
    const ssize_t n = send(fd_, p, count, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// The length in the header is the count the device reports as transferred. Data follows only for
// IN; an OUT transfer passes null data with the count it accepted.
bool UsbipConnection::Reply(uint32_t seqnum, int32_t status, const uint8_t* data, uint32_t length) {
  uint8_t header[kUsbipHeaderSize];
  WriteRetSubmit(seqnum, status, length, header);
  if (!WriteAll(header, sizeof header)) return false;
  return data == nullptr || length == 0 || WriteAll(data, length);
}

bool UsbipConnection::UnplugDue() const {
  return options_.unplugAfter > 0 &&
         video_->FramesSent() >= static_cast<uint32_t>(options_.unplugAfter);
}

void UsbipConnection::BeginUnplug() {
  if (unplugging_) return;
  // Set before the callbacks, so that the unplug is asked for only once. The event line is flushed
  // first, ahead of whatever the unplug callback sets off.
  unplugging_ = true;
  sim::Record("usb.unplug");
  if (options_.flush) options_.flush();
  if (options_.unplug) options_.unplug();
}

int UsbipConnection::Run(int stopFd) {
  Clock::time_point unplugDeadline = Clock::time_point::max();
  for (;;) {
    Clock::time_point due = Clock::time_point::max();
    // Once unplugging, queued stream transfers are no longer served, though the host's requests
    // still are, until it closes the wire.
    if (!unplugging_ && !ServeStream(&due)) return 1;
    if (options_.flush) options_.flush();
    if (!unplugging_ && UnplugDue()) BeginUnplug();
    // Fixed on the first pass after the unplug began, whether a frame count or stopFd caused it,
    // and not moved later, so a host that keeps sending cannot extend the grace time.
    if (unplugging_ && unplugDeadline == Clock::time_point::max()) {
      unplugDeadline = Clock::now() + options_.unplugGrace;
    }
    const auto now = Clock::now();
    if (now >= unplugDeadline) return 0;  // the host did not close the wire; we do
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // stopFd is left out once unplugging: nothing reads it here, so it could stay readable and
    // make every poll return at once.
    const nfds_t count = stopFd >= 0 && !unplugging_ ? 2 : 1;
    const int ready = poll(fds, count, TimeoutMs(std::min(due, unplugDeadline), now));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (count == 2 && (fds[1].revents & POLLIN) != 0) BeginUnplug();
    // A hangup or error also goes to HandleRequest, where the read tells a clean close from a
    // broken wire.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const Wire wire = HandleRequest();
      if (wire == Wire::kClosed) return 0;
      if (wire == Wire::kBroken) return unplugging_ ? 0 : 1;
    }
  }
}

UsbipConnection::Wire UsbipConnection::HandleRequest() {
  uint8_t header[kUsbipHeaderSize];
  ssize_t first = 0;
  do {
    // The first byte is read alone because an end of the stream is a clean close only between
    // requests; after 1 to 47 header bytes it counts as broken.
    first = read(fd_, header, 1);
  } while (first < 0 && errno == EINTR);
  if (first == 0) return Wire::kClosed;
  if (first < 0 || !ReadAll(header + 1, sizeof header - 1)) return Wire::kBroken;
  UsbipRequest request;
  const ParseResult parsed = ParseRequest(header, &request);
  bool ok = parsed == ParseResult::kOk;
  if (!ok) {
    sim::Record(std::string("usb.protocol ") +
                (parsed == ParseResult::kUnknownCommand ? "unknown command " : "bad submit ") +
                sim::Bracketed(header, sizeof header));
  } else if (request.command == kUsbipCmdSubmit) {
    ok = Submit(request);
  } else {
    ok = Unlink(request);
  }
  if (options_.flush) options_.flush();
  return ok ? Wire::kOpen : Wire::kBroken;
}

bool UsbipConnection::Submit(const UsbipRequest& request) {
  const bool in = request.direction == kUsbipDirIn;
  out_.resize(in ? 0 : request.transferLength);
  // The OUT data must be taken off the wire before anything else is decided, or its bytes would be
  // read as the next header.
  if (!in && !ReadAll(out_.data(), out_.size())) return false;
  // A transfer cancelled before it arrived only had its data read off
  // the wire; it reaches no function.
  bool wire = true;
  const bool cancelled = SettleEarlyUnlinks(request.seqnum, &wire);
  if (!wire) return false;
  if (cancelled) return true;
  if (request.ep == 0) {
    const SetupPacket setup = ParseSetup(request.setup);
    // The data stage is what both the setup packet and the transfer allow.
    const uint32_t allowed = std::min<uint32_t>(setup.length, request.transferLength);
    std::string line = "usb.control " + Hex(setup.requestType, 2) + " " + Hex(setup.request, 2) +
                       " " + Hex(setup.value, 4) + " " + Hex(setup.index, 4) + " " +
                       std::to_string(setup.length) + " " +
                       sim::Bracketed(out_.data(), std::min<size_t>(out_.size(), allowed)) + " -> ";
    // The setup packet and the USB/IP header each carry a direction; when they disagree the
    // request stalls without reaching the device.
    bool ok = setup.DeviceToHost() == in;
    if (ok) ok = device_->Control(setup, out_.data(), in ? 0 : allowed, &in_);
    if (!ok) {
      sim::Record(line + "stall");
      return Reply(request.seqnum, -EPIPE, nullptr, 0);
    }
    const uint32_t length =
        in ? std::min<uint32_t>(static_cast<uint32_t>(in_.size()), allowed) : allowed;
    sim::Record(line + sim::Bracketed(in_.data(), in ? length : 0));
    return Reply(request.seqnum, 0, in ? in_.data() : nullptr, length);
  }
  const uint8_t address = static_cast<uint8_t>(request.ep | (in ? 0x80 : 0));
  if (in && address == kStreamingEndpoint) {
    // No answer yet: ServeStream sends it on a later pass of Run, in the order the transfers were
    // queued.
    stream_.push_back({request.seqnum, request.ep, request.transferLength});
    return true;
  }
  if (in && address == kHidEndpoint) {
    // The bridge never sends input reports: the transfer waits until the
    // host cancels it.
    held_.push_back({request.seqnum, request.ep, request.transferLength});
    return true;
  }
  return Reply(request.seqnum, -EPIPE, nullptr, 0);
}

bool UsbipConnection::Unlink(const UsbipRequest& request) {
  bool found = false;
  auto match = [&](const Pending& p) { return p.seqnum == request.unlinkSeqnum; };
  auto s = std::find_if(stream_.begin(), stream_.end(), match);
  if (s != stream_.end()) {
    stream_.erase(s);
    found = true;
  }
  auto h = std::find_if(held_.begin(), held_.end(), match);
  if (h != held_.end()) {
    held_.erase(h);
    found = true;
  }
  // The unlink's answer replaces that of the transfer, which has left its queue and gets no
  // RET_SUBMIT.
  if (found) return ReplyUnlink(request.seqnum, -ECONNRESET);
  // With 7 as the last submit, an unlink of 8 is held while one of 7 counts as already answered.
  // Before any submit lastSubmit_ means nothing, so every target is held.
  if (!anySubmit_ || After(request.unlinkSeqnum, lastSubmit_)) {
    if (early_.size() == kMaxEarlyUnlinks) {
      const EarlyUnlink oldest = early_.front();
      early_.erase(early_.begin());
      if (!ReplyUnlink(oldest.seqnum, 0)) return false;
    }
    early_.push_back({request.seqnum, request.unlinkSeqnum});
    return true;
  }
  // A transfer already answered cannot be cancelled any more: status 0.
  return ReplyUnlink(request.seqnum, 0);
}

// Runs for every submit, control transfers included, as they all share one run of seqnums. With
// unlinks held for 8, 9 and 10, the arrival of 9 answers the first with 0 and the second with
// -ECONNRESET, and keeps the third. A second unlink of 9 would get 0, since a transfer is
// cancelled only once.
bool UsbipConnection::SettleEarlyUnlinks(uint32_t seqnum, bool* ok) {
  lastSubmit_ = seqnum;
  anySubmit_ = true;
  bool cancelled = false;
  for (auto e = early_.begin(); e != early_.end();) {
    if (e->target == seqnum && !cancelled) {
      cancelled = true;
      sim::Record("usb.unlink-early " + std::to_string(seqnum));
      *ok = ReplyUnlink(e->seqnum, -ECONNRESET);
    } else if (e->target == seqnum || After(seqnum, e->target)) {
      // Submits come in seqnum order: the target will not come any more
      // (or was cancelled by an earlier unlink).
      *ok = ReplyUnlink(e->seqnum, 0);
    } else {
      ++e;
      continue;
    }
    e = early_.erase(e);
    if (!*ok) return cancelled;
  }
  return cancelled;
}

bool UsbipConnection::ReplyUnlink(uint32_t seqnum, int32_t status) {
  uint8_t header[kUsbipHeaderSize];
  WriteRetUnlink(seqnum, status, header);
  return WriteAll(header, sizeof header);
}

bool UsbipConnection::ServeStream(Clock::time_point* due) {
  while (!stream_.empty()) {
    const Pending p = stream_.front();
    // A halted endpoint fails everything queued on it, so the loop empties the queue with stalls
    // instead of waiting for a frame.
    if (device_->Halted(kStreamingEndpoint)) {
      stream_.pop_front();
      if (!Reply(p.seqnum, -EPIPE, nullptr, 0)) return false;
      continue;
    }
    in_.resize(p.length);
    size_t length = 0;
    // With nothing to send yet the transfer stays at the front of the queue, and `due` tells Run
    // how long to sleep before trying it again.
    if (!video_->StreamTransfer(in_.data(), in_.size(), Clock::now(), &length, due)) break;
    stream_.pop_front();
    if (!Reply(p.seqnum, 0, in_.data(), static_cast<uint32_t>(length))) return false;
    // Stops at the frame that reaches the limit, even with transfers still queued, so that Run can
    // begin the unplug before another frame starts.
    if (UnplugDue()) break;
  }
  return true;
}

}  // namespace lv::usbcam
