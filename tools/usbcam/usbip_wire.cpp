/*
 * Turns the fixed 48-byte USB/IP headers into structs and back, for both ends of the wire. The
 * functions keep no state and do no I/O: the caller hands in a buffer of at least kUsbipHeaderSize
 * bytes, and the parsers read it without checking its size. Data that follows a header is the
 * caller's to move.
 */
#include "usbip_wire.h"

#include <cstring>

namespace lv::usbcam {
namespace {

// Each byte is widened before its shift, because a uint8_t promotes to int and 0x80 << 24 would
// not fit one. The bytes 00 00 01 02 give 258.
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Field offsets shared by every header.
constexpr size_t kCommand = 0, kSeqnum = 4, kDevid = 8, kDirection = 12, kEp = 16;
// CMD_SUBMIT
constexpr size_t kFlags = 20, kLength = 24, kStartFrame = 28, kPackets = 32, kInterval = 36,
                 kSetup = 40;
// RET_SUBMIT
constexpr size_t kStatus = 20, kActual = 24;
// CMD_UNLINK
constexpr size_t kUnlinkSeqnum = 20;

// Clears the whole header first, so it must run before the other fields are written. Whatever a
// caller leaves out, such as devid, direction and ep in a reply, goes out as zero.
void WriteBasic(uint32_t command, uint32_t seqnum, uint8_t* header) {
  std::memset(header, 0, kUsbipHeaderSize);
  PutBe32(header + kCommand, command);
  PutBe32(header + kSeqnum, seqnum);
}

}  // namespace

SetupPacket ParseSetup(const uint8_t* bytes) {
  SetupPacket s;
  s.requestType = bytes[0];
  s.request = bytes[1];
  s.value = Le16(bytes + 2);
  s.index = Le16(bytes + 4);
  s.length = Le16(bytes + 6);
  return s;
}

void WriteSetup(const SetupPacket& setup, uint8_t* bytes) {
  bytes[0] = setup.requestType;
  bytes[1] = setup.request;
  PutLe16(bytes + 2, setup.value);
  PutLe16(bytes + 4, setup.index);
  PutLe16(bytes + 6, setup.length);
}

// Fills *request on every outcome, also when the result is not kOk, so the caller can still see
// what arrived.
ParseResult ParseRequest(const uint8_t* header, UsbipRequest* request) {
  UsbipRequest r;
  r.command = Be32(header + kCommand);
  r.seqnum = Be32(header + kSeqnum);
  r.devid = Be32(header + kDevid);
  r.direction = Be32(header + kDirection);
  r.ep = Be32(header + kEp);
  // An unlink returns before the range checks below, so its direction and ep come through as the
  // host sent them.
  if (r.command == kUsbipCmdUnlink) {
    r.unlinkSeqnum = Be32(header + kUnlinkSeqnum);
    *request = r;
    return ParseResult::kOk;
  }
  if (r.command != kUsbipCmdSubmit) {
    *request = r;
    return ParseResult::kUnknownCommand;
  }
  r.transferFlags = Be32(header + kFlags);
  r.transferLength = Be32(header + kLength);
  // Non-isochronous URBs carry 0 packets; newer kernels write -1 there.
  r.numberOfPackets = static_cast<int32_t>(Be32(header + kPackets));
  std::memcpy(r.setup, header + kSetup, sizeof r.setup);
  *request = r;
  const bool packets = r.numberOfPackets != 0 && r.numberOfPackets != -1;
  // The fields are unsigned, so one upper bound covers each: a length of 1048576 passes and
  // 1048577 is refused.
  if (r.direction > kUsbipDirIn || r.ep > 15 || r.transferLength > kMaxTransferLength || packets) {
    return ParseResult::kBadField;
  }
  return ParseResult::kOk;
}

void WriteRequest(const UsbipRequest& request, uint8_t* header) {
  WriteBasic(request.command, request.seqnum, header);
  PutBe32(header + kDevid, request.devid);
  PutBe32(header + kDirection, request.direction);
  PutBe32(header + kEp, request.ep);
  // The unlink's seqnum lies at offset 20, where a submit has its flags; going on would overwrite
  // it.
  if (request.command == kUsbipCmdUnlink) {
    PutBe32(header + kUnlinkSeqnum, request.unlinkSeqnum);
    return;
  }
  PutBe32(header + kFlags, request.transferFlags);
  PutBe32(header + kLength, request.transferLength);
  PutBe32(header + kStartFrame, 0);
  PutBe32(header + kPackets, static_cast<uint32_t>(request.numberOfPackets));
  PutBe32(header + kInterval, 0);
  std::memcpy(header + kSetup, request.setup, sizeof request.setup);
}

void WriteRetSubmit(uint32_t seqnum, int32_t status, uint32_t actualLength, uint8_t* header) {
  WriteBasic(kUsbipRetSubmit, seqnum, header);
  // A negative errno travels as two's complement: -32 becomes 0xFFFFFFE0, and ParseReply casts it
  // back.
  PutBe32(header + kStatus, static_cast<uint32_t>(status));
  PutBe32(header + kActual, actualLength);
}

void WriteRetUnlink(uint32_t seqnum, int32_t status, uint8_t* header) {
  WriteBasic(kUsbipRetUnlink, seqnum, header);
  PutBe32(header + kStatus, static_cast<uint32_t>(status));
}

bool ParseReply(const uint8_t* header, UsbipReply* reply) {
  reply->command = Be32(header + kCommand);
  reply->seqnum = Be32(header + kSeqnum);
  reply->status = static_cast<int32_t>(Be32(header + kStatus));
  reply->actualLength = reply->command == kUsbipRetSubmit ? Be32(header + kActual) : 0;
  return reply->command == kUsbipRetSubmit || reply->command == kUsbipRetUnlink;
}

}  // namespace lv::usbcam
