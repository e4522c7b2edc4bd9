/*
 * Deals a frame out as USB transfers, one per Fill call. Start resets the stream, BeginFrame
 * points at a frame, and Fill is called until Busy turns false. offset_ follows the position in
 * the frame and payloadLeft_ the open payload, so a payload may continue over several calls.
 */
#include "uvc_payload.h"

#include <algorithm>
#include <cstring>

namespace lv::usbcam {

void PayloadPacker::Start(uint32_t maxPayload) {
  // Leaves room for at least one frame byte per payload; with none, offset_ would never advance
  // and the frame would never finish.
  maxPayload_ = std::max<uint32_t>(maxPayload, kPayloadHeaderSize + 1);
  fid_ = 0;
  busy_ = false;
  inPayload_ = false;
  zeroLengthDue_ = false;
  frame_ = nullptr;
  length_ = offset_ = 0;
}

void PayloadPacker::BeginFrame(const uint8_t* bytes, size_t length, uint32_t pts) {
  frame_ = bytes;
  length_ = length;
  offset_ = 0;
  pts_ = pts;
  busy_ = true;
  inPayload_ = false;
  zeroLengthDue_ = false;
}

size_t PayloadPacker::Fill(uint8_t* out, size_t capacity) {
  if (!busy_) return 0;
  if (zeroLengthDue_) {
    zeroLengthDue_ = false;
    if (offset_ == length_) {
      busy_ = false;
      fid_ ^= kHeaderFid;
    }
    return 0;
  }
  size_t written = 0;
  if (!inPayload_) {
    if (capacity < kPayloadHeaderSize) return 0;
    const size_t room = maxPayload_ - kPayloadHeaderSize;
    const size_t data = std::min(room, length_ - offset_);
    // An empty frame is last at once and goes out as a bare header with EOF.
    const bool last = offset_ + data == length_;
    out[0] = kPayloadHeaderSize;
    out[1] = static_cast<uint8_t>(kHeaderEnd | kHeaderPts | fid_ | (last ? kHeaderEof : 0));
    out[2] = static_cast<uint8_t>(pts_);
    out[3] = static_cast<uint8_t>(pts_ >> 8);
    out[4] = static_cast<uint8_t>(pts_ >> 16);
    out[5] = static_cast<uint8_t>(pts_ >> 24);
    written = kPayloadHeaderSize;
    inPayload_ = true;
    payloadLeft_ = data;
    payloadSize_ = kPayloadHeaderSize + data;
  }
  const size_t n = std::min(capacity - written, payloadLeft_);
  if (n != 0) std::memcpy(out + written, frame_ + offset_, n);
  written += n;
  offset_ += n;
  payloadLeft_ -= n;
  if (payloadLeft_ == 0) {
    // With a maximum of 16, a 5-byte remainder makes an 11-byte payload; an 11-byte transfer is
    // then full, so a zero-length one follows.
    inPayload_ = false;
    // The host would take the next transfer as more of this payload.
    zeroLengthDue_ = written == capacity && payloadSize_ < maxPayload_;
    if (!zeroLengthDue_ && offset_ == length_) {
      busy_ = false;
      fid_ ^= kHeaderFid;
    }
  }
  return written;
}

}  // namespace lv::usbcam
