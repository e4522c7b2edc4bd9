#include "linux_platform/capture_node.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "linux_platform/ioctl.h"
#include "platform/formats.h"

namespace lv::platform::linuxos {
namespace {

// Bounds on what a node lists, so a driver that never ends a list cannot
// keep the enumeration going.
constexpr uint32_t kMaxEnumeration = 64;

// The format table spells the kernel's codes out, so that every layer can
// reach them; they must be the kernel's.
static_assert(FormatById(FormatId::kYuy2).v4l2PixelFormat == V4L2_PIX_FMT_YUYV &&
              FormatById(FormatId::kUyvy).v4l2PixelFormat == V4L2_PIX_FMT_UYVY &&
              FormatById(FormatId::kRgb24).v4l2PixelFormat == V4L2_PIX_FMT_BGR24 &&
              FormatById(FormatId::kMjpg).v4l2PixelFormat == V4L2_PIX_FMT_MJPEG);

// A step of starting a stream failed. A node that went away (the camera
// was unplugged) ends the stream, which says so once; the step is only
// traced then.
void ReportStartFailure(std::string_view what, const std::string& node, int result) {
  if (result == -ENODEV) {
    Trace(Failure(what, node, result));
  } else {
    Report(Failure(what, node, result));
  }
}

}  // namespace

CaptureNode::~CaptureNode() {
  StopStreaming();
  if (fd_ >= 0) close(fd_);
}

int CaptureNode::Open(bool quiet) {
  if (fd_ >= 0) return 0;
  fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = -errno;
    if (error == -EACCES && !quiet) {
      ReportNoAccess(path_);
    } else {
      Trace(Failure("open", path_, error));
    }
    return error;
  }
  return 0;
}

int CaptureNode::IsVideoCapture(bool* capture) {
  v4l2_capability cap{};
  const int r = Ioctl(fd_, VIDIOC_QUERYCAP, &cap);
  if (r < 0) {
    Trace(Failure("query the capabilities", path_, r));
    return r;
  }
  const uint32_t caps =
      (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
  *capture = (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0;
  return 0;
}

std::vector<V4l2Mode> CaptureNode::Modes() {
  std::vector<V4l2Mode> modes;
  // A format or size the device lists again adds nothing: each format and
  // size is one run of modes, its intervals in order.
  const auto listed = [&modes](uint32_t pixelFormat, uint32_t width, uint32_t height) {
    return std::any_of(modes.begin(), modes.end(), [&](const V4l2Mode& m) {
      return m.pixelFormat == pixelFormat && m.width == width && m.height == height;
    });
  };
  std::vector<uint32_t> formats;
  for (uint32_t f = 0; f < kMaxEnumeration; ++f) {
    v4l2_fmtdesc format{};
    format.index = f;
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd_, VIDIOC_ENUM_FMT, &format) < 0) break;
    if (std::find(formats.begin(), formats.end(), format.pixelformat) != formats.end()) continue;
    formats.push_back(format.pixelformat);
    for (uint32_t s = 0; s < kMaxEnumeration; ++s) {
      v4l2_frmsizeenum size{};
      size.index = s;
      size.pixel_format = format.pixelformat;
      if (Ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &size) < 0 ||
          size.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
        break;
      }
      if (listed(format.pixelformat, size.discrete.width, size.discrete.height)) continue;
      V4l2Mode mode{format.pixelformat, size.discrete.width, size.discrete.height, 0, 0};
      std::vector<V4l2Mode> intervals;
      for (uint32_t i = 0; i < kMaxEnumeration; ++i) {
        v4l2_frmivalenum interval{};
        interval.index = i;
        interval.pixel_format = format.pixelformat;
        interval.width = mode.width;
        interval.height = mode.height;
        if (Ioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0 ||
            interval.type != V4L2_FRMIVAL_TYPE_DISCRETE || interval.discrete.denominator == 0) {
          break;
        }
        mode.numerator = interval.discrete.numerator;
        mode.denominator = interval.discrete.denominator;
        intervals.push_back(mode);
      }
      if (intervals.empty()) intervals.push_back(mode);
      // Shortest interval first: the mode's default rate.
      std::stable_sort(intervals.begin(), intervals.end(),
                       [](const V4l2Mode& a, const V4l2Mode& b) {
                         return static_cast<uint64_t>(a.numerator) * b.denominator <
                                static_cast<uint64_t>(b.numerator) * a.denominator;
                       });
      modes.insert(modes.end(), intervals.begin(), intervals.end());
    }
  }
  return modes;
}

int CaptureNode::GetFormat(V4l2Mode* mode) {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  int r = Ioctl(fd_, VIDIOC_G_FMT, &format);
  if (r < 0) {
    Trace(Failure("get the format", path_, r));
    return r;
  }
  mode->pixelFormat = format.fmt.pix.pixelformat;
  mode->width = format.fmt.pix.width;
  mode->height = format.fmt.pix.height;
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  r = Ioctl(fd_, VIDIOC_G_PARM, &parm);
  // The format is known without its rate: the mode then has none.
  if (r < 0) Trace(Failure("get the frame interval", path_, r));
  if (r >= 0 && parm.parm.capture.timeperframe.denominator != 0) {
    mode->numerator = parm.parm.capture.timeperframe.numerator;
    mode->denominator = parm.parm.capture.timeperframe.denominator;
  } else {
    mode->numerator = mode->denominator = 0;
  }
  return 0;
}

int CaptureNode::SetFormat(V4l2Mode* mode) {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.pixelformat = mode->pixelFormat;
  format.fmt.pix.width = mode->width;
  format.fmt.pix.height = mode->height;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  int r = Ioctl(fd_, VIDIOC_S_FMT, &format);
  if (r < 0) {
    ReportStartFailure("set the format", path_, r);
    return r;
  }
  mode->pixelFormat = format.fmt.pix.pixelformat;
  mode->width = format.fmt.pix.width;
  mode->height = format.fmt.pix.height;
  if (mode->denominator == 0) return 0;
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe.numerator = mode->numerator;
  parm.parm.capture.timeperframe.denominator = mode->denominator;
  r = Ioctl(fd_, VIDIOC_S_PARM, &parm);
  if (r < 0) {
    // A node without a settable rate streams at the one it has.
    Trace(Failure("set the frame interval", path_, r));
    return 0;
  }
  if (parm.parm.capture.timeperframe.denominator != 0) {
    mode->numerator = parm.parm.capture.timeperframe.numerator;
    mode->denominator = parm.parm.capture.timeperframe.denominator;
  }
  return 0;
}

int CaptureNode::StartStreaming(uint32_t count) {
  if (streaming_) return -EBUSY;
  v4l2_requestbuffers request{};
  request.count = count;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  int r = Ioctl(fd_, VIDIOC_REQBUFS, &request);
  if (r < 0) {
    ReportStartFailure("request buffers", path_, r);
    return r;
  }
  if (request.count < 2) {
    Report("Unable to stream from " + path_ + ": the driver gave " + std::to_string(request.count) +
           " buffers");
    ReleaseBuffers();
    return -ENOMEM;
  }
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = i;
    r = Ioctl(fd_, VIDIOC_QUERYBUF, &b);
    if (r < 0) {
      ReportStartFailure("query a buffer", path_, r);
      ReleaseBuffers();
      return r;
    }
    void* address = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
    if (address == MAP_FAILED) {
      r = -errno;
      ReportStartFailure("map a buffer", path_, r);
      ReleaseBuffers();
      return r;
    }
    buffers_.push_back(Buffer{address, b.length});
    r = Ioctl(fd_, VIDIOC_QBUF, &b);
    if (r < 0) {
      ReportStartFailure("queue a buffer", path_, r);
      ReleaseBuffers();
      return r;
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  r = Ioctl(fd_, VIDIOC_STREAMON, &type);
  if (r < 0) {
    ReportStartFailure("start streaming", path_, r);
    ReleaseBuffers();
    return r;
  }
  streaming_ = true;
  return 0;
}

int CaptureNode::Dequeue(V4l2Frame* frame) {
  v4l2_buffer b{};
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = V4L2_MEMORY_MMAP;
  const int r = Ioctl(fd_, VIDIOC_DQBUF, &b);
  if (r < 0) return r;
  if (b.index >= buffers_.size()) return -EINVAL;
  frame->index = b.index;
  frame->data = static_cast<uint8_t*>(buffers_[b.index].address);
  frame->bytesUsed = std::min<size_t>(b.bytesused, buffers_[b.index].length);
  frame->facts.damaged = (b.flags & V4L2_BUF_FLAG_ERROR) != 0;
  frame->facts.sequence = b.sequence;
  if ((b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) {
    frame->facts.timestampNs = static_cast<int64_t>(b.timestamp.tv_sec) * 1000000000 +
                               static_cast<int64_t>(b.timestamp.tv_usec) * 1000;
  } else {
    // A driver with another clock: the frame is stamped as it is taken.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    frame->facts.timestampNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  }
  return 0;
}

int CaptureNode::Queue(uint32_t index) {
  v4l2_buffer b{};
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = V4L2_MEMORY_MMAP;
  b.index = index;
  return Ioctl(fd_, VIDIOC_QBUF, &b);
}

void CaptureNode::StopStreaming() {
  if (streaming_) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const int r = Ioctl(fd_, VIDIOC_STREAMOFF, &type);
    if (r < 0) Trace(Failure("stop streaming", path_, r));
    streaming_ = false;
  }
  ReleaseBuffers();
}

void CaptureNode::ReleaseBuffers() {
  const bool held = !buffers_.empty();
  for (const Buffer& b : buffers_) munmap(b.address, b.length);
  buffers_.clear();
  if (fd_ < 0) return;
  // Asking for no buffers also gives up the right to stream that uvcvideo
  // grants the descriptor which set a format or asked for buffers first:
  // until then no other descriptor (another capture filter of the same
  // camera, another program) could set a format or stream.
  v4l2_requestbuffers request{};
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  const int r = Ioctl(fd_, VIDIOC_REQBUFS, &request);
  // A descriptor that never had buffers is refused while another one
  // streams, which changes nothing.
  if (r < 0 && held) Trace(Failure("release the buffers", path_, r));
}

}  // namespace lv::platform::linuxos
