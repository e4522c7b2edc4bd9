// One run's hold on the library: the configuration path, HdInitDevice and
// the camera it found, and HdExitDevice on every way out. Also the words
// for the library's result codes and the messages every subcommand prints.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli.h"

namespace lvcam {

// "-2 (argument out of range or buffer too small)".
std::string ResultText(int32_t code);

// Prints "lvcam COMMAND: message" on standard error and returns `code`.
int Fail(std::string_view command, int code, std::string_view message);
// "lvcam COMMAND: note: message" on standard error.
void Note(std::string_view command, std::string_view message);
// Fails with the library call's name and the meaning of its result.
int FailCall(std::string_view command, std::string_view call, int32_t code);

// $XDG_CONFIG_HOME/lumenvista/camera, else ~/.config/lumenvista/camera.
// Empty when neither variable is set.
std::string DefaultConfigPath();

// The configuration set file the library keeps for set `number`.
std::string ConfigurationSetFile(const std::string& configPath, int32_t number);

class CameraSession {
 public:
  explicit CameraSession(std::string_view command) : command_(command) {}
  ~CameraSession();
  CameraSession(const CameraSession&) = delete;
  CameraSession& operator=(const CameraSession&) = delete;

  // Resolves the configuration path (--config or the default), creates its
  // directory and starts the library. kExitOk, or the exit code after a
  // message. `requireCamera`: no camera is an error (kExitNoCamera).
  int Open(const ParsedOptions& options, bool requireCamera = true);

  // Ends the library now (it saves the current configuration set).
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

// Keeps the stored settings as they were: the library saves the current
// configuration set when it exits, so settings a grab or a preview applies
// for one run would otherwise stay. Arm() saves the current set now (it may
// not exist yet); the destructor loads it again, with the region of
// interest as it was (loading a set of another resolution than the
// current one switches it off).
class StoredSettingsGuard {
 public:
  explicit StoredSettingsGuard(const char* name) : name_(name) {}
  ~StoredSettingsGuard();
  StoredSettingsGuard(const StoredSettingsGuard&) = delete;
  StoredSettingsGuard& operator=(const StoredSettingsGuard&) = delete;
  void Arm();

 private:
  const char* name_;
  int32_t set_ = 0;
  bool armed_ = false;
  bool roiOn_ = false;
};

}  // namespace lvcam
