// The USB/IP wire between the kernel's virtual host controller and this
// device: the host sends CMD_SUBMIT (one URB, OUT data after the header)
// and CMD_UNLINK (cancel a URB still pending); the device answers with
// RET_SUBMIT (IN data after the header) and RET_UNLINK. Every header is
// 48 bytes, its 32-bit fields big-endian; the 8 setup bytes of a control
// URB travel as they are on the USB wire (little-endian fields).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lv::usbcam {

inline constexpr size_t kUsbipHeaderSize = 48;
inline constexpr uint32_t kUsbipCmdSubmit = 1;
inline constexpr uint32_t kUsbipCmdUnlink = 2;
inline constexpr uint32_t kUsbipRetSubmit = 3;
inline constexpr uint32_t kUsbipRetUnlink = 4;
inline constexpr uint32_t kUsbipDirOut = 0;
inline constexpr uint32_t kUsbipDirIn = 1;
// The largest transfer this device takes or gives in one URB. The kernel
// never asks for more than a few hundred KiB; more is a broken stream.
inline constexpr uint32_t kMaxTransferLength = 1u << 20;

// The 8 bytes that start every control transfer.
struct SetupPacket {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;

  bool DeviceToHost() const { return (requestType & 0x80) != 0; }
  uint8_t Type() const { return requestType & 0x60; }       // standard, class, vendor
  uint8_t Recipient() const { return requestType & 0x1F; }  // device, interface, endpoint
};
SetupPacket ParseSetup(const uint8_t* bytes);
void WriteSetup(const SetupPacket& setup, uint8_t* bytes);

struct UsbipRequest {
  uint32_t command = 0;
  uint32_t seqnum = 0;
  uint32_t devid = 0;
  uint32_t direction = 0;
  uint32_t ep = 0;
  // CMD_SUBMIT
  uint32_t transferFlags = 0;
  uint32_t transferLength = 0;
  int32_t numberOfPackets = 0;
  uint8_t setup[8] = {};
  // CMD_UNLINK: the seqnum of the URB to cancel
  uint32_t unlinkSeqnum = 0;
};

enum class ParseResult { kOk, kUnknownCommand, kBadField };

// Reads a host header. kBadField for a direction other than in or out, an
// endpoint past 15, a transfer longer than kMaxTransferLength or
// isochronous packets (this device has no isochronous endpoint).
ParseResult ParseRequest(const uint8_t* header, UsbipRequest* request);
// Writes a host header (the test host's side of the wire).
void WriteRequest(const UsbipRequest& request, uint8_t* header);

// Device answers. `status` is 0 or a negative errno (-EPIPE: stalled).
void WriteRetSubmit(uint32_t seqnum, int32_t status, uint32_t actualLength, uint8_t* header);
void WriteRetUnlink(uint32_t seqnum, int32_t status, uint8_t* header);

struct UsbipReply {
  uint32_t command = 0;
  uint32_t seqnum = 0;
  int32_t status = 0;
  uint32_t actualLength = 0;  // RET_SUBMIT
};
// Reads a device answer (the test host's side); false for another command.
bool ParseReply(const uint8_t* header, UsbipReply* reply);

}  // namespace lv::usbcam
