// What the Linux platform's guest checks share: the library started on a
// scratch configuration path, frames grabbed through the public
// functions, what a grabbed frame shows, and the rig's log.
#pragma once

#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace linuxguest {

inline constexpr const char* kCamera = "Lumenvista HD";

// A scratch directory, removed with what is in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// HdInitDevice on a configuration path in a scratch directory;
// HdSuspendDevice and HdExitDevice when it goes.
class Library {
 public:
  Library();
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  const std::string& ConfigPath() const { return config_; }

 private:
  ScratchDirectory scratch_;
  std::string config_;
};

LvPlatformInfo Platform();

// One raw frame as HdGetRawData delivers it.
struct Grabbed {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // B, G, R, bottom row first
  int32_t signature = -1;       // the scene's frame number, -1 when torn
};

// The next frame within `seconds`; false on time-out.
bool Grab(Grabbed* frame, int seconds);
// The mean and spread of the picture beyond the signature cells.
double Mean(const Grabbed& frame);
double Spread(const Grabbed& frame);
// Whether every pixel is grey (B == G == R).
bool Grey(const Grabbed& frame);

// A contrast other than the camera's current one (a setting to its own
// value writes nothing).
int32_t OtherContrast(int32_t wanted);

// Lines of the rig's log that start with `prefix`.
std::vector<std::string> Lines(const std::vector<std::string>& log, const std::string& prefix);

// Runs a program with extra environment; its exit status and what it
// printed on standard output and standard error.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};
// `uid` other than 0 runs it as that user (and group of that number).
ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, int seconds, uid_t uid = 0);

}  // namespace linuxguest
