/*
 * Drives a simulated camera from the outside: a child process plays the device, sysfs polling
 * finds the nodes the kernel makes for it, and thin ioctl wrappers stream frames and move sensor
 * and bridge registers over two routes, the extension unit and HID feature reports. A test
 * normally constructs a Rig, waits for a node, opens it and works on the descriptor; ending the
 * Rig waits for the device to leave the bus so that the next test does not find the old one.
 * Captured frames can then be held against freshly rendered ones, or reduced to a per-row
 * signature that exposes torn frames.
 */
#include "guest_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "sim/devices/mjpg_encoder.h"
#include "sim/devices/video_scene.h"

namespace rig {
namespace {

using Clock = std::chrono::steady_clock;

// A missing or unreadable file yields an empty string rather than an error. The sysfs searches
// count on this, since a device can vanish between listing a directory and reading it.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Names come in readdir's order, which is not sorted, and a directory that does not exist gives an
// empty list.
std::vector<std::string> Entries(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// sysfs prints the ids as four lowercase hex digits and a newline, hence the trimming and the
// lowercase text. They must stay equal to kVendor and kProduct. A directory without these files,
// such as that of a USB interface, does not match.
bool IsCamera(const std::string& usbDevice) {
  return Trimmed(ReadText(usbDevice + "/idVendor")) == "eb1a" &&
         Trimmed(ReadText(usbDevice + "/idProduct")) == "7585";
}

// Restarts calls cut short by a signal and turns the result into 0 or errno. Positive ioctl
// results are folded into 0, so calls whose return value is a byte count cannot go through here.
int Ioctl(int fd, unsigned long request, void* arg) {
  int r = 0;
  do {
    r = ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? errno : 0;
}

// Calls `find` until it returns something non-empty. The clock is checked after the attempt, so
// `find` runs at least once even with `seconds` at 0, and a time-out hands back the last, empty
// result.
template <typename Find>
std::string WaitFor(int seconds, Find find) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    std::string found = find();
    if (!found.empty() || Clock::now() > end) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

// Reads four characters, so `t` must have at least that many. The first lands in the lowest byte:
// "YUY2" becomes 0x32595559.
uint32_t FourCc(const char* t) {
  return v4l2_fourcc(t[0], t[1], t[2], t[3]);
}

KernelLog::KernelLog() {
  fd_ = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Skips what the kernel logged earlier, so that Take() starts with messages from after
  // construction.
  if (fd_ >= 0) lseek(fd_, 0, SEEK_END);
}

KernelLog::~KernelLog() {
  if (fd_ >= 0) close(fd_);
}

std::vector<std::string> KernelLog::Take() {
  std::vector<std::string> lines;
  if (fd_ < 0) return lines;
  // One record a read: "level,seq,time,flags;text\n" and its properties.
  char record[8192];
  for (;;) {
    // The descriptor is non-blocking: once the ring is drained, read fails with EAGAIN and the
    // loop ends below instead of waiting for new messages.
    const ssize_t n = read(fd_, record, sizeof record);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) {
      lost_ = true;  // overwritten before it was read; the reader moves on
      continue;
    }
    if (n <= 0) break;
    const std::string text(record, static_cast<size_t>(n));
    const size_t start = text.find(';');
    if (start == std::string::npos) continue;
    // Keeps what lies between the semicolon and the first newline: for "6,1,2,-;hello\n" they sit
    // at 7 and 13, so 13 - 7 - 1 = 5 characters are taken. Without a newline the length is huge
    // and substr stops at the end of the text.
    lines.push_back(text.substr(start + 1, text.find('\n', start) - start - 1));
  }
  return lines;
}

// The output goes to a scratch file and not a pipe, so a talkative child cannot block on a full
// pipe while the parent merely polls for its exit. `argv` must start with the program's name. When
// no file or process can be made, `*output` is left untouched.
int RunProgram(const std::vector<std::string>& argv, int seconds, std::string* output) {
  char path[] = "/tmp/rig-run-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fd);
    std::remove(path);
    return -1;
  }
  if (pid == 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached when execvp fails. _exit skips the exit handlers and stdio buffers inherited from
    // the test process, which would otherwise run and be flushed twice. The caller sees 127, the
    // shell's code for a command that was not found.
    _exit(127);
  }
  close(fd);
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 || Clock::now() > end) {
      // The second waitpid reaps the killed child so that no zombie stays behind. What it wrote
      // until then is still read into `*output`.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *output = ReadText(path);
  std::remove(path);
  // The -1 set after a kill is tested first, because the WIFEXITED macros are meant for statuses
  // that waitpid filled in.
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- the device program ------------------------------------------------------

Rig::Rig(const std::string& settings) {
  char path[] = "/tmp/rig-log-XXXXXX";
  const int fd = mkstemp(path);
  // mkstemp serves to reserve a unique name; the device program gets the path and opens the log
  // itself.
  if (fd >= 0) close(fd);
  log_ = path;
  pid_ = fork();
  if (pid_ == 0) {
    const int out = open((log_ + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // Set after the fork, so the settings reach the device program without changing the test
    // process's own environment.
    setenv("LUMENVISTA_SIM", settings.c_str(), 1);
    const char* program = std::getenv("LVUSBCAM");
    if (program == nullptr) program = "lvusbcam";
    execlp(program, program, "--log", log_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

Rig::~Rig() {
  // Whatever a test saw, the device program must have ended cleanly: no
  // crash, no sanitizer report, no broken wire.
  if (pid_ > 0) {
    // Stop() and Wait() set pid_ to -1 once they have reaped the program. After a test has
    // collected the status that way, the check is skipped here.
    const int status = Stop();
    if (status != 0) {
      ADD_FAILURE() << "lvusbcam ended with status " << status << ":\n" << ReadText(log_ + ".out");
    }
  }
  std::remove(log_.c_str());
  std::remove((log_ + ".out").c_str());
}

bool Rig::Running() {
  return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
}

int Rig::Wait(int seconds) {
  if (pid_ <= 0) return -1;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // The process can be gone before the kernel has removed its USB device. Waiting here keeps a
      // following Rig from finding the old nodes; the exit status is returned even if the device
      // lingers past the ten seconds.
      WaitForUnplug(10);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // pid_ stays set on a time-out, which is how Stop() learns that the program still has to be
    // killed.
    if (r < 0 || Clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int Rig::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  const int status = Wait(20);
  // Tests pid_ and not the status, because Wait() also returns -1 for a program that died of a
  // signal and is already reaped.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  return status;
}

std::vector<std::string> Rig::LogLines() const {
  std::vector<std::string> lines;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ---- finding the device's nodes -------------------------------------------------

std::string WaitForCaptureNode(int seconds) {
  return WaitFor(seconds, []() -> std::string {
    for (const std::string& name : Entries("/sys/class/video4linux", "video")) {
      // video4linux/videoN/device is the USB interface; its parent the device.
      if (!IsCamera("/sys/class/video4linux/" + name + "/device/..")) continue;
      const std::string node = "/dev/" + name;
      const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK);
      // The node may not exist or be accessible yet just after the device appears; skipping it
      // lets the next round of polling try again.
      if (fd < 0) continue;
      v4l2_capability cap{};
      // uvcvideo can register a metadata node next to the capture node for the same camera.
      // device_caps describes the opened node alone, while `capabilities` covers the whole device
      // and would not tell them apart.
      const bool capture =
          Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && (cap.device_caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
      close(fd);
      if (capture) return node;
    }
    return "";
  });
}

std::string FindHidraw() {
  for (const std::string& name : Entries("/sys/class/hidraw", "hidraw")) {
    const std::string uevent = ReadText("/sys/class/hidraw/" + name + "/device/uevent");
    // HID_ID is bus, vendor and product in uppercase hex, the ids padded to eight digits; bus 0003
    // is USB. IsCamera() compares the same ids in sysfs's lowercase four-digit form.
    if (uevent.find("HID_ID=0003:0000EB1A:00007585") == std::string::npos) continue;
    const std::string node = "/dev/" + name;
    if (access(node.c_str(), R_OK | W_OK) == 0) return node;
  }
  return "";
}

std::string WaitForHidraw(int seconds) {
  return WaitFor(seconds, [] { return FindHidraw(); });
}

// Turns the search around: the lambda yields "gone" when no listed device matches, so a time-out
// makes the comparison false.
bool WaitForUnplug(int seconds) {
  return WaitFor(seconds, []() -> std::string {
           for (const std::string& name : Entries("/sys/bus/usb/devices", "")) {
             if (name[0] != '.' && IsCamera("/sys/bus/usb/devices/" + name)) return "";
           }
           return "gone";
         }) == "gone";
}

// ---- the capture node ---------------------------------------------------------

CaptureNode::CaptureNode(const std::string& path) {
  fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

CaptureNode::~CaptureNode() {
  StopStreaming();
  if (fd_ >= 0) close(fd_);
}

std::string CaptureNode::Driver() const {
  v4l2_capability cap{};
  if (Ioctl(fd_, VIDIOC_QUERYCAP, &cap) != 0) return "";
  return reinterpret_cast<const char*>(cap.driver);
}

std::string CaptureNode::Card() const {
  v4l2_capability cap{};
  if (Ioctl(fd_, VIDIOC_QUERYCAP, &cap) != 0) return "";
  return reinterpret_cast<const char*>(cap.card);
}

std::vector<uint32_t> CaptureNode::Formats() const {
  std::vector<uint32_t> formats;
  for (uint32_t i = 0;; ++i) {
    v4l2_fmtdesc d{};
    d.index = i;
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver ends the list by failing with EINVAL at the first index past it. Other errors end
    // it too, so a dead descriptor gives an empty list.
    if (Ioctl(fd_, VIDIOC_ENUM_FMT, &d) != 0) break;
    formats.push_back(d.pixelformat);
  }
  return formats;
}

std::vector<std::pair<uint32_t, uint32_t>> CaptureNode::Sizes(uint32_t fourcc) const {
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  for (uint32_t i = 0;; ++i) {
    v4l2_frmsizeenum s{};
    s.index = i;
    s.pixel_format = fourcc;
    // `discrete` is one member of a union and holds a size just for this type, so a stepwise or
    // continuous answer ends the list.
    if (Ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &s) != 0 || s.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
    sizes.emplace_back(s.discrete.width, s.discrete.height);
  }
  return sizes;
}

std::vector<std::pair<uint32_t, uint32_t>> CaptureNode::Intervals(uint32_t fourcc, uint32_t width,
                                                                  uint32_t height) const {
  std::vector<std::pair<uint32_t, uint32_t>> intervals;
  for (uint32_t i = 0;; ++i) {
    v4l2_frmivalenum v{};
    v.index = i;
    v.pixel_format = fourcc;
    v.width = width;
    v.height = height;
    if (Ioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &v) != 0 || v.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
      break;
    }
    intervals.emplace_back(v.discrete.numerator, v.discrete.denominator);
  }
  return intervals;
}

bool CaptureNode::Start(uint32_t fourcc, uint32_t width, uint32_t height) {
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix.width = width;
  f.fmt.pix.height = height;
  f.fmt.pix.pixelformat = fourcc;
  f.fmt.pix.field = V4L2_FIELD_NONE;
  // VIDIOC_S_FMT may succeed with the nearest format the driver supports and write that back.
  // Comparing the fields makes an unsupported size a failure instead of a stream of another size.
  if (Ioctl(fd_, VIDIOC_S_FMT, &f) != 0 || f.fmt.pix.pixelformat != fourcc ||
      f.fmt.pix.width != width || f.fmt.pix.height != height) {
    return false;
  }
  v4l2_requestbuffers rb{};
  rb.count = 4;
  rb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  rb.memory = V4L2_MEMORY_MMAP;
  // The driver may grant a number other than the four asked for and stores it in rb.count, which
  // bounds the loop below.
  if (Ioctl(fd_, VIDIOC_REQBUFS, &rb) != 0 || rb.count < 2) return false;
  for (uint32_t i = 0; i < rb.count; ++i) {
    v4l2_buffer b{};
    b.type = rb.type;
    b.memory = rb.memory;
    b.index = i;
    if (Ioctl(fd_, VIDIOC_QUERYBUF, &b) != 0) return false;
    void* p = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
    if (p == MAP_FAILED) return false;
    // Recorded before the buffer is queued, so that StopStreaming() can unmap it if this or a
    // later step fails.
    buffers_.emplace_back(p, b.length);
    if (Ioctl(fd_, VIDIOC_QBUF, &b) != 0) return false;
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) return false;
  streaming_ = true;
  return true;
}

bool CaptureNode::Next(Frame* frame, int seconds, int* error) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // The remaining time is cut to whole milliseconds, so less than one left counts as timed out.
    // A poll that returns 0 loops back to here to report it.
    if (left.count() <= 0) {
      *error = ETIMEDOUT;
      return false;
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    // Reached also when poll wakes for an error condition; the dequeue then fails and supplies the
    // errno, for example after the device was unplugged.
    const int r = Ioctl(fd_, VIDIOC_DQBUF, &b);
    if (r == EAGAIN) continue;
    if (r != 0) {
      *error = r;
      return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffers_[b.index].first);
    // The copy must be finished before the buffer is queued again below, since the driver may then
    // overwrite it. bytesused is capped at the mapped length to keep the read inside the mapping.
    frame->bytes.assign(bytes, bytes + std::min<size_t>(b.bytesused, buffers_[b.index].second));
    frame->sequence = b.sequence;
    frame->error = (b.flags & V4L2_BUF_FLAG_ERROR) != 0;
    const int q = Ioctl(fd_, VIDIOC_QBUF, &b);
    if (q != 0) {
      *error = q;
      return false;
    }
    return true;
  }
}

// Order matters: streaming stops first, then the mappings go, and the zero-count VIDIOC_REQBUFS
// comes last because drivers may refuse to free buffers that are still mapped. It also cleans up
// after a Start() that failed halfway, and a second call does nothing.
void CaptureNode::StopStreaming() {
  if (streaming_) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    (void)Ioctl(fd_, VIDIOC_STREAMOFF, &type);
    streaming_ = false;
  }
  for (auto& [p, length] : buffers_) munmap(p, length);
  if (!buffers_.empty()) {
    v4l2_requestbuffers rb{};
    rb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    rb.memory = V4L2_MEMORY_MMAP;
    (void)Ioctl(fd_, VIDIOC_REQBUFS, &rb);
  }
  buffers_.clear();
}

// ---- the extension unit ---------------------------------------------------------

int XuQuery(int fd, uint8_t selector, uint8_t query, uint8_t* data, uint16_t size) {
  uvc_xu_control_query q{};
  q.unit = kUnit;
  q.selector = selector;
  q.query = query;
  q.size = size;
  q.data = data;
  return Ioctl(fd, UVCIOC_CTRL_QUERY, &q);
}

uint16_t XuLength(int fd, uint8_t selector) {
  uint8_t length[2] = {};
  if (XuQuery(fd, selector, UVC_GET_LEN, length, 2) != 0) return 0;
  // GET_LEN answers with the low byte first: {0x00, 0x01} means 256.
  return static_cast<uint16_t>(length[0] | length[1] << 8);
}

namespace {

// One command between a begin and an end, its block padded to the
// selector's length; an answer from `readSelector` into `answer`.
int XuCommand(int fd, uint8_t selector, const std::vector<uint8_t>& command, uint8_t readSelector,
              uint8_t* answer) {
  // Selector 1 opens the command with its unpadded length, 5 for the bytes XuWriteSensor() sends,
  // and closes it with the value 1 below.
  uint8_t begin = static_cast<uint8_t>(command.size());
  int r = XuQuery(fd, 1, UVC_SET_CUR, &begin, 1);
  if (r != 0) return r;
  std::vector<uint8_t> block(XuLength(fd, selector), 0);
  if (block.size() < command.size()) return EMSGSIZE;
  std::copy(command.begin(), command.end(), block.begin());
  r = XuQuery(fd, selector, UVC_SET_CUR, block.data(), static_cast<uint16_t>(block.size()));
  if (r == 0 && readSelector != 0) {
    // The answer is fetched before the closing write, while the command is still open.
    std::vector<uint8_t> reply(XuLength(fd, readSelector), 0);
    r = XuQuery(fd, readSelector, UVC_GET_CUR, reply.data(), static_cast<uint16_t>(reply.size()));
    if (r == 0) *answer = reply[0];
  }
  uint8_t end = 1;
  const int e = XuQuery(fd, 1, UVC_SET_CUR, &end, 1);
  // The closing write is sent even if the transfer or the read failed, and the earlier error takes
  // precedence over its own.
  return r != 0 ? r : e;
}

}  // namespace

// The second byte matches the number of bytes after the third: 2 here for `reg` and `value`, 1 for
// the pointer write in XuReadSensor(). The third is 0 there, where the bus is kept, and 1 here.
int XuWriteSensor(int fd, uint8_t reg, uint8_t value) {
  return XuCommand(fd, 5, {kSensor, 2, 1, reg, value}, 0, nullptr);
}

int XuReadSensor(int fd, uint8_t reg, uint8_t* value) {
  // The register pointer first, keeping the bus; then the read.
  const int r = XuCommand(fd, 5, {kSensor, 1, 0, reg}, 0, nullptr);
  return r != 0 ? r : XuCommand(fd, 4, {kSensor, 1, 1}, 4, value);
}

int XuReadBridge(int fd, uint8_t reg, uint8_t* value) {
  return XuCommand(fd, 2, {reg, 1}, 2, value);
}

// ---- the HID interface ------------------------------------------------------------

int HidSetFeature(int fd, const std::vector<uint8_t>& report) {
  std::vector<uint8_t> b = report;
  // Calls ioctl directly because success is a byte count, which Ioctl() would fold into 0. A short
  // transfer becomes EIO.
  const int r = ioctl(fd, HIDIOCSFEATURE(b.size()), b.data());
  if (r < 0) return errno;
  return r == static_cast<int>(b.size()) ? 0 : EIO;
}

int HidGetFeature(int fd, uint8_t id, size_t length, std::vector<uint8_t>* report) {
  // hidraw takes the wanted report's id from the first byte of the buffer and counts that byte in
  // the length, so `length` must be at least 1.
  report->assign(length, 0);
  (*report)[0] = id;
  const int r = ioctl(fd, HIDIOCGFEATURE(length), report->data());
  if (r < 0) return errno;
  return r == static_cast<int>(length) ? 0 : EIO;
}

namespace {

// Report 0x93 is sent at its full 41 bytes: the id, up to 40 bytes of data, and zeros for the
// rest.
std::vector<uint8_t> Block(std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> b(41, 0);
  b[0] = 0x93;
  std::copy(bytes.begin(), bytes.end(), b.begin() + 1);
  return b;
}

int HidAnswer(int fd, uint8_t* value) {
  std::vector<uint8_t> answer;
  const int r = HidGetFeature(fd, 0x93, 41, &answer);
  // Byte 0 repeats the report id, so the register's value is at index 1.
  if (r == 0) *value = answer[1];
  return r;
}

}  // namespace

int HidReadBridge(int fd, uint8_t reg, uint8_t* value) {
  const int r = HidSetFeature(fd, {0x87, 0, reg, 1, 0});
  return r != 0 ? r : HidAnswer(fd, value);
}

// The same two steps as XuReadSensor(), the register pointer and then the read, but spread over
// reports: 0x87 with 3 goes ahead of the data block, 0x87 with 2 asks for the read, and the value
// is fetched from 0x93. The first failure ends the chain.
int HidReadSensor(int fd, uint8_t reg, uint8_t* value) {
  int r = HidSetFeature(fd, {0x87, 3, 0, 0, 0});
  if (r == 0) r = HidSetFeature(fd, Block({kSensor, 1, 0, reg}));
  if (r == 0) r = HidSetFeature(fd, {0x87, 2, kSensor, 1, 1});
  return r != 0 ? r : HidAnswer(fd, value);
}

// The block carries the same five bytes as XuWriteSensor(), after the id 0x93 and followed by 35
// zeros.
int HidWriteSensor(int fd, uint8_t reg, uint8_t value) {
  const int r = HidSetFeature(fd, {0x87, 3, 0, 0, 0});
  return r != 0 ? r : HidSetFeature(fd, Block({kSensor, 2, 1, reg, value}));
}

// ---- the scene ----------------------------------------------------------------------

std::vector<uint8_t> ExpectedYuy2(uint32_t number, int width, int height,
                                  const lv::sim::SensorState& sensor) {
  lv::sim::Scene scene;
  scene.Prepare(number, width, height, sensor);
  std::vector<uint8_t> row;
  // YUY2 takes two bytes a pixel: 1280 x 720 gives 1,843,200 bytes.
  std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 2);
  lv::sim::WriteYuv422(scene, false, &row, out.data());
  return out;
}

std::vector<uint8_t> ExpectedMjpg(uint32_t number, int width, int height,
                                  const lv::sim::SensorState& sensor) {
  lv::sim::Scene scene;
  scene.Prepare(number, width, height, sensor);
  lv::sim::MjpgEncoder encoder;
  std::vector<uint8_t> jpeg;
  // A failed encode returns an empty vector, never a partial picture.
  if (!encoder.Encode(scene, lv::sim::MjpgSettings{}, &jpeg)) jpeg.clear();
  return jpeg;
}

// Reads one bit per cell from the brightness at the cell's middle, away from its edges: above 180
// is 1, below 60 is 0, and anything between rejects the frame. Bright cells 0 and 2 alone give 1 |
// 4 = 5. `width` must cover all signature cells.
int32_t Yuy2Signature(const std::vector<uint8_t>& frame, int width, int height) {
  const size_t stride = static_cast<size_t>(width) * 2;
  if (frame.size() != stride * static_cast<size_t>(height)) return -1;
  int32_t first = -1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = frame.data() + stride * static_cast<size_t>(y);
    int32_t signature = 0;
    for (int cell = 0; cell < lv::sim::kSignatureCells; ++cell) {
      const int x = cell * lv::sim::kSignatureCellWidth + lv::sim::kSignatureCellWidth / 2;
      // YUY2 stores Y U Y V, so the luma of pixel x is at byte 2 * x.
      const uint8_t luma = row[2 * x];
      if (luma > 180) {
        signature |= 1 << cell;
      } else if (luma >= 60) {
        return -1;
      }
    }
    if (y == 0) first = signature;
    if (signature != first) return -1;
  }
  return first;
}

namespace {

// `manager` must stay the first member: libjpeg hands the callbacks a pointer to it, and they cast
// that to the whole struct.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf escape;
  int warnings = 0;
};

// libjpeg's own handler would exit the process, and a replacement must not return, so this one
// jumps back to the setjmp in DecodeMjpg().
void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1);
}

// Level -1 marks a warning about damaged data; levels from 0 up are trace messages and are
// dropped.
void OnJpegMessage(j_common_ptr info, int level) {
  if (level < 0) ++reinterpret_cast<JpegErrors*>(info->err)->warnings;
}

}  // namespace

bool DecodeMjpg(const std::vector<uint8_t>& jpeg, int* width, int* height,
                std::vector<uint8_t>* rgb) {
  jpeg_decompress_struct info{};
  JpegErrors errors;
  // The error manager has to be in place before jpeg_create_decompress, which can already report
  // errors through it.
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  errors.manager.emit_message = OnJpegMessage;
  // Must come before the first libjpeg call that can fail, as OnJpegError() lands here. An empty
  // input takes this path as well, since jpeg_mem_src treats it as an error.
  if (setjmp(errors.escape) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  // Placed between the two calls because reading the header sets the default output colour space
  // and starting the decompression fixes it.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  const size_t stride = static_cast<size_t>(info.output_width) * 3;
  rgb->resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb->data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // libjpeg repairs some damage with a mere warning and carries on, so the picture may be filled
  // in although the result is false.
  return errors.warnings == 0;
}

int32_t RgbSignature(const std::vector<uint8_t>& rgb, int width, int height) {
  const size_t stride = static_cast<size_t>(width) * 3;
  if (rgb.size() != stride * static_cast<size_t>(height)) return -1;
  int32_t first = -1;
  for (int y = 0; y < height; ++y) {
    const int32_t s =
        lv::sim::ReadRowSignature(rgb.data() + stride * static_cast<size_t>(y), width);
    // A row without a readable signature, or one that differs from the row above it, rejects the
    // whole frame.
    if (s < 0 || (y > 0 && s != first)) return -1;
    first = s;
  }
  return first;
}

}  // namespace rig
