// One V4L2 capture node: its file descriptor, the modes it offers, its
// format and frame interval, and mmap streaming with its buffers. Every
// call returns 0 or -errno; failures the user must know of are reported
// with the node and the system's words for the error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/frame_facts.h"

namespace lv::platform::linuxos {

struct V4l2Mode {
  uint32_t pixelFormat = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // The frame interval in seconds as a fraction; 0/0 when the node names none.
  uint32_t numerator = 0;
  uint32_t denominator = 0;
};

// A filled buffer of the node: which one it is (to queue it again), its
// mapped bytes, and what the driver tells of the frame in it (the
// subtype is the stream's, which the node does not know).
struct V4l2Frame {
  uint32_t index = 0;
  uint8_t* data = nullptr;
  size_t bytesUsed = 0;
  FrameFacts facts;
};

class CaptureNode {
 public:
  explicit CaptureNode(std::string path) : path_(std::move(path)) {}
  ~CaptureNode();
  CaptureNode(const CaptureNode&) = delete;
  CaptureNode& operator=(const CaptureNode&) = delete;

  // Opens the node for reading and writing, without blocking. A node the
  // user may not open is named with the fix, unless `quiet`.
  int Open(bool quiet = false);
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

  // Whether the node captures video (metadata nodes do not).
  int IsVideoCapture(bool* capture);
  // Every discrete format, size and frame interval the node offers, the
  // shortest interval of each size first.
  std::vector<V4l2Mode> Modes();
  int GetFormat(V4l2Mode* mode);
  // Sets the format and, when the mode names one, the frame interval; the
  // mode the driver took comes back in `mode`.
  int SetFormat(V4l2Mode* mode);

  // Requests `count` buffers, maps and queues them and starts the stream.
  int StartStreaming(uint32_t count);
  // The next filled buffer: 0 with it, -EAGAIN when none is ready yet, or
  // -errno (-ENODEV: the device went away).
  int Dequeue(V4l2Frame* frame);
  int Queue(uint32_t index);
  // Stops the stream, releases the buffers and gives up the right to
  // stream (which setting a format takes); also after the device went.
  void StopStreaming();
  bool Streaming() const { return streaming_; }

 private:
  struct Buffer {
    void* address = nullptr;
    size_t length = 0;
  };
  void ReleaseBuffers();

  const std::string path_;
  int fd_ = -1;
  std::vector<Buffer> buffers_;
  bool streaming_ = false;
};

}  // namespace lv::platform::linuxos
