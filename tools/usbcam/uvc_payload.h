// Frames into bulk transfers. A frame travels as payloads of at most the
// committed dwMaxPayloadTransferSize bytes, each a 6-byte header (FID,
// EOF on the frame's last payload, the frame's presentation time) and
// frame bytes. A payload may span transfers; the host knows it has ended
// when a transfer comes back short or the payload reached the maximum
// size, so a payload that ends short of the maximum exactly at the end of
// a transfer is followed by a zero-length one. A transfer never carries
// bytes of two payloads. FID toggles from one frame to the next.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lv::usbcam {

inline constexpr size_t kPayloadHeaderSize = 6;
inline constexpr uint8_t kHeaderFid = 0x01;
inline constexpr uint8_t kHeaderEof = 0x02;
inline constexpr uint8_t kHeaderPts = 0x04;
inline constexpr uint8_t kHeaderError = 0x40;
inline constexpr uint8_t kHeaderEnd = 0x80;

class PayloadPacker {
 public:
  // A new stream: FID starts at 0, no frame in progress.
  void Start(uint32_t maxPayload);
  // Starts sending `length` bytes at `bytes` (kept by the caller until the
  // frame is done) with presentation time `pts`.
  void BeginFrame(const uint8_t* bytes, size_t length, uint32_t pts);
  // Bytes of the frame, or its closing zero-length transfer, remain.
  bool Busy() const { return busy_; }
  // One transfer of at most `capacity` bytes into `out`; returns its
  // length. A transfer too small for a header carries nothing.
  size_t Fill(uint8_t* out, size_t capacity);

 private:
  uint32_t maxPayload_ = 0;
  const uint8_t* frame_ = nullptr;
  size_t length_ = 0;
  size_t offset_ = 0;
  uint32_t pts_ = 0;
  uint8_t fid_ = 0;
  bool busy_ = false;
  bool inPayload_ = false;
  size_t payloadLeft_ = 0;  // frame bytes still to go in the current payload
  size_t payloadSize_ = 0;  // header + frame bytes of the current payload
  bool zeroLengthDue_ = false;
};

}  // namespace lv::usbcam
