// One run's hold on the library: the configuration path, HdInitDevice and
// the camera it found, and HdExitDevice on every way out. Also the words
// for the library's result codes and the messages every subcommand prints.
#pragma once

#include <lumenvista/hdcam_ext.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"

namespace lvcam {

// "-2 (argument out of range or buffer too small)".
std::string ResultText(int32_t code);

// Prints "lvcam COMMAND: message" on standard error and returns `code`.
int Fail(std::string_view command, int code, std::string_view message);
// "lvcam COMMAND: note: message" on standard error, unless --quiet.
void Note(std::string_view command, std::string_view message);
// Fails with the library call's name and the meaning of its result.
int FailCall(std::string_view command, std::string_view call, int32_t code);
// Whether notes are printed (--quiet turns them off).
void SetQuiet(bool quiet);
bool Quiet();

// Why the library registered no camera, after HdInitDevice found none:
// "no camera found (is the camera connected?)", or that one is connected
// whose capture node cannot be opened, with the fix. `found` tells which.
std::string NoCameraText(bool* found = nullptr);

// The cameras attached, whether registered or not (LvGetDeviceInfo), in
// bus order.
std::vector<LvDeviceInfo> AttachedCameras();
// "the cameras attached are 0 NODE (USB 1-1) serial S, 1 ...", or that none
// is: what a choice that names no camera is answered with.
std::string AttachedText();
// Chooses the camera `device` names (an index into AttachedCameras, or a
// node, USB path or serial) for the next HdInitDevice. kExitOk, or the
// exit code after a message that lists the cameras attached.
int ChooseDevice(std::string_view command, const std::string& device);

// $XDG_CONFIG_HOME/lumenvista/camera, else ~/.config/lumenvista/camera.
// Empty when neither variable is set.
std::string DefaultConfigPath();

// The configuration set file the library keeps for set `number`.
std::string ConfigurationSetFile(const std::string& configPath, int32_t number);

// What a command does to the stored settings.
enum class Storage {
  // Changes nothing on disk: no directory is made and the library does not
  // save the current set at exit; settings given last for this run.
  kLeaveAlone,
  // Keeps settings in configuration sets: the directory is made.
  kKeep,
};

class CameraSession {
 public:
  explicit CameraSession(std::string_view command) : command_(command) {}
  ~CameraSession();
  CameraSession(const CameraSession&) = delete;
  CameraSession& operator=(const CameraSession&) = delete;

  // Resolves the configuration path (--config or the default) and starts
  // the library. kExitOk, or the exit code after a message.
  // `requireCamera`: no camera is an error (kExitNoCamera).
  int Open(const CommonOptions& options, Storage storage, bool requireCamera = true);

  // Ends the library now (with kKeep it saves the current set).
  void Close();

  // The name of the first camera; empty when none was found.
  const char* Name() const { return name_.c_str(); }
  bool HasCamera() const { return !name_.empty(); }
  const std::string& ConfigPath() const { return configPath_; }
  std::string_view Command() const { return command_; }

 private:
  std::string command_;
  std::string configPath_;
  std::string name_;
  bool open_ = false;
};

}  // namespace lvcam
