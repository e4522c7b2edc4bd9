// What the guest checks drive: the rig's device program, started with
// settings and stopped with SIGTERM; the capture node uvcvideo makes for
// it; its extension unit through uvcvideo's control query; its hidraw
// node; and the scene the frames must show.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/sensor_state.h"

namespace rig {

inline constexpr uint16_t kVendor = 0xEB1A;
inline constexpr uint16_t kProduct = 0x7585;
inline constexpr uint8_t kUnit = 3;  // the extension unit
inline constexpr uint8_t kSensor = 0xBA;

// lvusbcam with LUMENVISTA_SIM=`settings`, its log in a scratch file.
class Rig {
 public:
  explicit Rig(const std::string& settings);
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // SIGTERM, then the exit status (-1 when it had to be killed).
  int Stop();
  // Waits for the program to end by itself; its exit status, or -1.
  int Wait(int seconds);
  bool Running();
  std::vector<std::string> LogLines() const;
  const std::string& LogPath() const { return log_; }

 private:
  pid_t pid_ = -1;
  std::string log_;
};

// /dev/videoN of the capture node uvcvideo made for the camera, or ""
// after `seconds`.
std::string WaitForCaptureNode(int seconds);
// /dev/hidrawN of the camera's HID interface, or "".
std::string WaitForHidraw(int seconds);
std::string FindHidraw();
// Whether no device of the camera is on the bus any more, within `seconds`.
bool WaitForUnplug(int seconds);

struct Frame {
  std::vector<uint8_t> bytes;
  uint32_t sequence = 0;
  bool error = false;
};

// A V4L2 capture node.
class CaptureNode {
 public:
  explicit CaptureNode(const std::string& path);
  ~CaptureNode();
  CaptureNode(const CaptureNode&) = delete;
  CaptureNode& operator=(const CaptureNode&) = delete;

  bool Open() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  std::string Driver() const;
  std::string Card() const;
  std::vector<uint32_t> Formats() const;
  std::vector<std::pair<uint32_t, uint32_t>> Sizes(uint32_t fourcc) const;
  // Frame intervals as numerator/denominator pairs.
  std::vector<std::pair<uint32_t, uint32_t>> Intervals(uint32_t fourcc, uint32_t width,
                                                       uint32_t height) const;

  // Sets the format and starts streaming with four buffers.
  bool Start(uint32_t fourcc, uint32_t width, uint32_t height);
  // The next frame within `seconds`; false with errno-style `*error`
  // (ETIMEDOUT on time-out) otherwise.
  bool Next(Frame* frame, int seconds, int* error);
  void StopStreaming();

 private:
  int fd_ = -1;
  std::vector<std::pair<void*, size_t>> buffers_;
  bool streaming_ = false;
};

// The extension unit through UVCIOC_CTRL_QUERY: 0 or errno.
int XuQuery(int fd, uint8_t selector, uint8_t query, uint8_t* data, uint16_t size);
// The selector's length as GET_LEN answers it, or 0.
uint16_t XuLength(int fd, uint8_t selector);
// Bridge commands framed the way the bridge takes them, each selector's
// block padded to its length: 0 or errno.
int XuWriteSensor(int fd, uint8_t reg, uint8_t value);
int XuReadSensor(int fd, uint8_t reg, uint8_t* value);
int XuReadBridge(int fd, uint8_t reg, uint8_t* value);

// The HID interface's feature reports: 0 or errno.
int HidSetFeature(int fd, const std::vector<uint8_t>& report);
int HidGetFeature(int fd, uint8_t id, size_t length, std::vector<uint8_t>* report);
int HidReadBridge(int fd, uint8_t reg, uint8_t* value);
int HidReadSensor(int fd, uint8_t reg, uint8_t* value);
int HidWriteSensor(int fd, uint8_t reg, uint8_t value);

// The scene's frame `number` with these sensor settings, as YUY2 rows.
std::vector<uint8_t> ExpectedYuy2(uint32_t number, int width, int height,
                                  const lv::sim::SensorState& sensor);
// The same frame as the camera's encoder makes it with its default settings.
std::vector<uint8_t> ExpectedMjpg(uint32_t number, int width, int height,
                                  const lv::sim::SensorState& sensor);
// The signature every row of a YUY2 frame carries, or -1 when a row has
// another or none (a torn or damaged frame).
int32_t Yuy2Signature(const std::vector<uint8_t>& frame, int width, int height);
// Decodes an MJPG frame to R, G, B rows; false when the decoder found the
// data damaged (an error or a warning).
bool DecodeMjpg(const std::vector<uint8_t>& jpeg, int* width, int* height,
                std::vector<uint8_t>* rgb);
// The signature every row of an R, G, B frame carries, or -1.
int32_t RgbSignature(const std::vector<uint8_t>& rgb, int width, int height);

uint32_t FourCc(const char* text);

// The kernel's messages from its construction on (/dev/kmsg).
class KernelLog {
 public:
  KernelLog();
  ~KernelLog();
  KernelLog(const KernelLog&) = delete;
  KernelLog& operator=(const KernelLog&) = delete;

  bool Open() const { return fd_ >= 0; }
  // The messages' text since the last call; read often enough that the
  // kernel's ring does not overwrite them first (then `Lost()`).
  std::vector<std::string> Take();
  bool Lost() const { return lost_; }

 private:
  int fd_ = -1;
  bool lost_ = false;
};

// Runs a program (PATH is searched) with its output, both streams, into
// `*output`; its exit status, or -1 when it had to be killed after
// `seconds` or died of a signal.
int RunProgram(const std::vector<std::string>& argv, int seconds, std::string* output);

}  // namespace rig
