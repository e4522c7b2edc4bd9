/*
 * Gives the guest programs a library session on a throwaway configuration path, frames to measure,
 * and a way to run other programs. A session must exist before frames are grabbed, since every
 * frame comes through the public calls on the one camera name. Grab copies a frame out of the
 * library's block into a Grabbed, and the picture measures then work on that copy alone. The
 * scratch directory serves both the session and the program runner, which keeps a child's output
 * there until it is read back.
 */
#include "guest_library.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/devices/video_scene.h"

namespace linuxguest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSignaturePixels = lv::sim::kSignatureCells * lv::sim::kSignatureCellWidth;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Rows are tightly packed at 3 bytes a pixel. A frame no wider than the signature strip gets no
// visits, so callers must cope with a count of 0.
template <class F>
void ForPicture(const Grabbed& f, F visit) {
  for (int y = 0; y < f.height; ++y) {
    const uint8_t* row = f.pixels.data() + static_cast<size_t>(y) * f.width * 3;
    for (int x = kSignaturePixels; x < f.width; ++x) visit(row + 3 * x);
  }
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/linux-guest-XXXXXX";
  // mkdtemp fills in the X's in place. On failure path_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

// scratch_ is declared before config_, so its path exists here, and it is removed only after the
// destructor body has shut the library down.
Library::Library() : config_(scratch_.Path() + "/camera") {
  HdInitDevice(config_.c_str());
}

Library::~Library() {
  // What an application does when it lets go of the camera: the stream
  // (and the capture object with its hold on the device) ends first.
  (void)HdSuspendDevice(kCamera);
  HdExitDevice();
}

LvPlatformInfo Platform() {
  LvPlatformInfo info{};
  (void)LvGetPlatformInfo(&info, kCamera);
  return info;
}

bool Grab(Grabbed* frame, int seconds) {
  const int32_t size = HdRecvMemSize(kCamera);
  const int32_t header = HdDataHeadLen(kCamera);
  if (size <= 0 || header <= 0) return false;
  std::vector<uint8_t> block(static_cast<size_t>(size));
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (HdGetRawData(block.data(), size, kCamera) != HD_OK) continue;  // it waits 10 ms
    const auto* h = reinterpret_cast<const HdFrameHeader*>(block.data());
    frame->width = static_cast<int>(h->width);
    frame->height = static_cast<int>(h->height);
    const size_t bytes = static_cast<size_t>(frame->width) * frame->height * 3;
    // Checked before the copy, so a bad size never reads past the block. Width and height are
    // already overwritten by then, while pixels and signature keep their old values.
    if (bytes == 0 || static_cast<size_t>(header) + bytes > block.size()) return false;
    frame->pixels.assign(block.begin() + header, block.begin() + header + static_cast<long>(bytes));
    uint32_t signature = 0;
    frame->signature =
        lv::sim::FrameIsWhole(frame->pixels.data(), frame->width, frame->height, &signature)
            ? static_cast<int32_t>(signature)
            : -1;
    return true;
  }
  return false;
}

double Mean(const Grabbed& f) {
  double sum = 0;
  size_t n = 0;
  ForPicture(f, [&](const uint8_t* p) {
    sum += p[0] + p[1] + p[2];
    n += 3;
  });
  return n != 0 ? sum / static_cast<double>(n) : 0;
}

// All three channels are measured against one common mean, so colour counts as spread too: a flat
// picture of 10, 20, 30 has mean 20 and spread sqrt(200 / 3), about 8.2.
double Spread(const Grabbed& f) {
  const double mean = Mean(f);
  double sum = 0;
  size_t n = 0;
  ForPicture(f, [&](const uint8_t* p) {
    for (int c = 0; c < 3; ++c) sum += (p[c] - mean) * (p[c] - mean);
    n += 3;
  });
  return n != 0 ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

bool Grey(const Grabbed& f) {
  bool grey = true;
  ForPicture(f, [&](const uint8_t* p) { grey = grey && p[0] == p[1] && p[1] == p[2]; });
  return grey;
}

// With 13 wanted, a camera at 13 gives 14 and any other gives 13.
int32_t OtherContrast(int32_t wanted) {
  return HdGetContrast(kCamera) == wanted ? wanted + 1 : wanted;
}

std::vector<std::string> Lines(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : log) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, int seconds, uid_t uid) {
  ProgramRun run;
  ScratchDirectory scratch;
  const std::string out = scratch.Path() + "/out", err = scratch.Path() + "/err";
  const pid_t pid = fork();
  if (pid == 0) {
    // Opened before the user changes, because mkdtemp's directory admits only its owner. Files
    // also cannot fill up and stall the child as an undrained pipe would.
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o >= 0) dup2(o, 1);
    if (e >= 0) dup2(e, 2);
    // putenv keeps the pointer it is given, hence the copy.
    for (const std::string& assignment : environment) putenv(strdup(assignment.c_str()));
    // The group goes first: once the user is dropped, the right to change it is gone.
    if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 || Clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A time-out or death by signal gives -1.
  run.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  return run;
}

}  // namespace linuxguest
