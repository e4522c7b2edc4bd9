/*
 * Sends camera frames to standard output, choosing one of two paths for each Write by the stream's
 * format. MJPG frames are fetched with LvGetFrameBytes and go out unchanged; other formats are
 * decoded by the stream, converted from BGR24 to planar YUV and framed as YUV4MPEG2. The first
 * decoded picture sets up the converter, the buffers and the stream header, which then stay fixed,
 * so the rate must be set before it. Both paths share one byte buffer and end in the same write
 * loop, which tells a closed pipe apart from a real failure.
 */
#include "frame_output.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "session.h"

namespace lvcam {
namespace {

// As an array its size counts the terminating null, so users take sizeof minus 1: 6 bytes, not 7.
constexpr char kFrameMark[] = "FRAME\n";

}  // namespace

FrameOutput::~FrameOutput() {
  sws_freeContext(scale_);
  // av_image_alloc puts all planes in one block that starts at the first plane, so freeing that
  // pointer releases them all.
  av_freep(&planes_[0]);
}

// A pipe may take only part of the data, so this loops until nothing is left. A broken pipe gives
// kClosed and leaves `problem` untouched; EPIPE is seen only when SIGPIPE does not end the process
// first.
FrameOutput::Result FrameOutput::WriteAll(const uint8_t* data, size_t size, std::string* problem) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (errno == EPIPE) return Result::kClosed;
      *problem = std::string("cannot write to standard output: ") + std::strerror(errno);
      return Result::kFailed;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return Result::kWritten;
}

FrameOutput::Result FrameOutput::Write(FrameStream* stream, const char* name,
                                       std::string* problem) {
  if (!AsDelivered(*stream)) return WriteDecoded(stream, problem);
  if (bytes_.empty()) bytes_.resize(static_cast<size_t>(stream->BufferSize()));
  int32_t length = 0;
  int32_t rc = LvGetFrameBytes(bytes_.data(), static_cast<int32_t>(bytes_.size()), &length, name);
  // A refusal that still reports a length is taken to mean the buffer is too small: it grows to
  // that length and the call is repeated once.
  if (rc == HD_E_ARGUMENT && length > 0) {
    bytes_.resize(static_cast<size_t>(length));
    rc = LvGetFrameBytes(bytes_.data(), length, &length, name);
  }
  if (rc != HD_OK) {
    *problem = "LvGetFrameBytes failed: " + ResultText(rc);
    return Result::kFailed;
  }
  // The buffer may be larger than this frame, so the count sent is `length`, not the buffer's
  // size.
  return WriteAll(bytes_.data(), static_cast<size_t>(length), problem);
}

// The picture goes out as YUV with the matrix and range a reader of
// YUV4MPEG2 assumes (BT.601, studio range). The camera's 4:2:2 formats
// keep their 4:2:2: their colour has half the width already, and 4:4:4
// would only add half again to every frame. RGB24 frames have a colour
// for every pixel and keep it in 4:4:4.
bool FrameOutput::Prepare(const HdFrameHeader& h, uint32_t fourcc, std::string* problem) {
  width_ = h.width;
  height_ = h.height;
  format_ = fourcc == LV_FOURCC_BGR3 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV422P;
  const auto format = static_cast<AVPixelFormat>(format_);
  scale_ = sws_getContext(width_, height_, AV_PIX_FMT_BGR24, width_, height_, format,
                          SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                          nullptr);
  if (scale_ == nullptr || av_image_alloc(planes_, strides_, width_, height_, format, 64) < 0) {
    *problem = "cannot convert the pictures to YUV (out of memory?)";
    return false;
  }
  // The 1 marks the RGB input as full range and the 0 the YUV output as studio range. Contrast and
  // saturation are 16.16 fixed point, so 1 << 16 leaves them unchanged.
  const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
  (void)sws_setColorspaceDetails(scale_, bt601, 1, bt601, 0, 0, 1 << 16, 1 << 16);
  // Alignment 1 gives the size without row padding, as the stream needs it, while the planes
  // themselves are padded to 64 for swscale. At 640x480 in 4:2:2 this is 614400 bytes, and the
  // buffer holds 614406 with the mark.
  const int size = av_image_get_buffer_size(format, width_, height_, 1);
  if (size <= 0) {
    *problem = "cannot convert the pictures to YUV";
    return false;
  }
  bytes_.resize(sizeof kFrameMark - 1 + static_cast<size_t>(size));
  std::memcpy(bytes_.data(), kFrameMark, sizeof kFrameMark - 1);
  char header[128];
  const int n = std::snprintf(
      header, sizeof header, "YUV4MPEG2 W%d H%d F%lld:%lld Ip A1:1 %s XCOLORRANGE=LIMITED\n",
      width_, height_, static_cast<long long>(rate_.num), static_cast<long long>(rate_.den),
      format == AV_PIX_FMT_YUV444P ? "C444" : "C422");
  header_.assign(header, static_cast<size_t>(n));
  return true;
}

FrameOutput::Result FrameOutput::WriteDecoded(FrameStream* stream, std::string* problem) {
  if (!stream->Decode(problem)) return Result::kFailed;
  const HdFrameHeader& h = stream->ImageHeader();
  if (scale_ == nullptr && !Prepare(h, stream->Info().fourcc, problem)) return Result::kFailed;
  if (h.width != width_ || h.height != height_) {
    char size[24];
    *problem = "the picture's size changed to " + std::string(SizeText(h, size)) + " from " +
               std::to_string(width_) + "x" + std::to_string(height_) +
               "; a YUV4MPEG2 stream keeps the size it began with";
    return Result::kFailed;
  }
  // The decoded image keeps the picture's top row last: start there and
  // step back.
  const uint8_t* top[1] = {PicturePixel(stream->Image(), h, 0, 0)};
  // The negative stride makes swscale walk upwards through memory, so the output begins with the
  // picture's top row.
  const int stride[1] = {-static_cast<int>(h.lineBytes)};
  sws_scale(scale_, top, stride, 0, height_, planes_, strides_);
  const auto format = static_cast<AVPixelFormat>(format_);
  // Pixels are copied in behind the mark, which Prepare wrote once and which stays in place for
  // every frame.
  const size_t mark = sizeof kFrameMark - 1;
  av_image_copy_to_buffer(bytes_.data() + mark, static_cast<int>(bytes_.size() - mark), planes_,
                          strides_, format, width_, height_, 1);
  // The header waits until a first picture is converted, so a failed decode puts nothing on the
  // pipe; clearing it keeps it from being sent twice.
  if (!header_.empty()) {
    const Result r =
        WriteAll(reinterpret_cast<const uint8_t*>(header_.data()), header_.size(), problem);
    if (r != Result::kWritten) return r;
    header_.clear();
  }
  return WriteAll(bytes_.data(), bytes_.size(), problem);
}

}  // namespace lvcam
