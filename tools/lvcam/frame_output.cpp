/*
 * Sends the newest frame to standard output along one of two paths. MJPG bytes are fetched from
 * the library by camera name and written unchanged, while other formats are decoded into the
 * stream's image and repacked as PPM. Both paths fill the same reused buffer, and the stream must
 * already have delivered a frame.
 */
#include "frame_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "session.h"

namespace lvcam {

void EncodePpm(const uint8_t* image, const HdFrameHeader& h, std::vector<uint8_t>* out) {
  char header[48];
  const int n = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n",
                              static_cast<unsigned>(h.width), static_cast<unsigned>(h.height));
  // PPM rows carry no padding, so the output stride is width * 3 even where lineBytes is larger. A
  // 1920x1080 picture takes 17 header bytes plus 5760 * 1080, 6220817 in all.
  const size_t rowBytes = static_cast<size_t>(h.width) * 3;
  out->resize(static_cast<size_t>(n) + rowBytes * h.height);
  std::memcpy(out->data(), header, static_cast<size_t>(n));
  uint8_t* p = out->data() + n;
  for (int row = 0; row < h.height; ++row) {
    const uint8_t* bgr = PicturePixel(image, h, row, 0);
    for (int x = 0; x < h.width; ++x, bgr += 3, p += 3) {
      p[0] = bgr[2];
      p[1] = bgr[1];
      p[2] = bgr[0];
    }
  }
}

bool FrameOutput::WriteAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    // An interrupted write consumed nothing, so it is repeated with the same pointer and size.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

FrameOutput::Result FrameOutput::Write(FrameStream* stream, const char* name,
                                       std::string* problem) {
  if (AsDelivered(*stream)) {
    if (bytes_.empty()) bytes_.resize(static_cast<size_t>(stream->BufferSize()));
    int32_t length = 0;
    int32_t rc = LvGetFrameBytes(bytes_.data(), static_cast<int32_t>(bytes_.size()), &length, name);
    // The buffer was too small but the call reported the needed length, so grow to it and retry
    // once.
    if (rc == HD_E_ARGUMENT && length > 0) {
      bytes_.resize(static_cast<size_t>(length));
      rc = LvGetFrameBytes(bytes_.data(), length, &length, name);
    }
    if (rc != HD_OK) {
      *problem = "LvGetFrameBytes failed: " + ResultText(rc);
      return Result::kFailed;
    }
    // Only `length` bytes belong to this frame; the buffer may be longer.
    if (!WriteAll(bytes_.data(), static_cast<size_t>(length))) {
      if (errno == EPIPE) return Result::kClosed;
      *problem = std::string("cannot write to standard output: ") + std::strerror(errno);
      return Result::kFailed;
    }
    return Result::kWritten;
  }
  if (!stream->Decode(problem)) return Result::kFailed;
  EncodePpm(stream->Image(), stream->ImageHeader(), &bytes_);
  if (!WriteAll(bytes_.data(), bytes_.size())) {
    // EPIPE means the reader closed the pipe, which ends the output without a problem text.
    if (errno == EPIPE) return Result::kClosed;
    *problem = std::string("cannot write to standard output: ") + std::strerror(errno);
    return Result::kFailed;
  }
  return Result::kWritten;
}

}  // namespace lvcam
