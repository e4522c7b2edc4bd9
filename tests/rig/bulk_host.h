// A host's reading of a bulk video stream, written from the rules a UVC
// host follows rather than from the packer: a transfer either starts a
// payload (header first) or continues the one under way; a payload ends
// with a transfer shorter than asked for or when it reached the maximum
// payload size; a zero-length transfer outside a payload means nothing;
// EOF or a change of FID ends a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rig::testing {

struct HostFrame {
  std::vector<uint8_t> bytes;
  uint8_t fid = 0;
  uint32_t pts = 0;
  int payloads = 0;
};

class BulkHost {
 public:
  BulkHost(uint32_t maxPayload, uint32_t transferLength)
      : maxPayload_(maxPayload), transferLength_(transferLength) {}

  // One transfer's bytes. Returns "" or what broke the rules.
  std::string Take(const uint8_t* bytes, size_t length) {
    if (length > transferLength_) return "a transfer longer than asked for";
    if (length == 0 && payloadSize_ == 0) return "";
    size_t at = 0;
    if (payloadSize_ == 0) {
      if (length < 2 || bytes[0] < 2 || bytes[0] > length) return "no payload header";
      const uint8_t headerLength = bytes[0];
      const uint8_t info = bytes[1];
      if ((info & 0x80) == 0) return "header without end-of-header bit";
      if ((info & 0x04) == 0 || headerLength < 6) return "header without presentation time";
      const uint8_t fid = info & 0x01;
      const uint32_t pts = static_cast<uint32_t>(bytes[2]) | static_cast<uint32_t>(bytes[3]) << 8 |
                           static_cast<uint32_t>(bytes[4]) << 16 |
                           static_cast<uint32_t>(bytes[5]) << 24;
      if (inFrame_ && fid != current_.fid) return "FID changed inside a frame (no EOF)";
      if (inFrame_ && pts != current_.pts) return "PTS changed inside a frame";
      if (!inFrame_) {
        if (!frames.empty() && fid == frames.back().fid) return "FID did not toggle";
        current_ = HostFrame{};
        current_.fid = fid;
        current_.pts = pts;
        inFrame_ = true;
      }
      ++current_.payloads;
      eof_ = (info & 0x02) != 0;
      at = headerLength;
    }
    payloadSize_ += length;
    current_.bytes.insert(current_.bytes.end(), bytes + at, bytes + length);
    if (length < transferLength_ || payloadSize_ >= maxPayload_) {
      if (payloadSize_ > maxPayload_) return "payload longer than the maximum";
      payloadSize_ = 0;
      if (eof_) {
        frames.push_back(current_);
        inFrame_ = false;
        eof_ = false;
      }
    }
    return "";
  }

  bool InPayload() const { return payloadSize_ != 0; }

  std::vector<HostFrame> frames;

 private:
  uint32_t maxPayload_;
  uint32_t transferLength_;
  size_t payloadSize_ = 0;
  bool inFrame_ = false;
  bool eof_ = false;
  HostFrame current_;
};

}  // namespace rig::testing
