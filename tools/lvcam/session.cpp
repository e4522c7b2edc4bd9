#include "session.h"

#include <lumenvista/hdcam.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace lvcam {

std::string ResultText(int32_t code) {
  const char* meaning = "unexpected result";
  switch (code) {
    case HD_OK:
      meaning = "success";
      break;
    case HD_E_NOT_FOUND:
      meaning = "device name not registered";
      break;
    case HD_E_ARGUMENT:
      meaning = "argument out of range or buffer too small";
      break;
    case HD_E_NO_FRAME:
      meaning = "no new frame";
      break;
    case HD_E_UNSUPPORTED:
      meaning = "not supported by this camera";
      break;
    case HD_E_WRITE:
      meaning = "an image file could not be written";
      break;
    default:
      break;
  }
  return std::to_string(code) + " (" + meaning + ")";
}

int Fail(std::string_view command, int code, std::string_view message) {
  std::fprintf(stderr, "lvcam %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
               static_cast<int>(message.size()), message.data());
  return code;
}

void Note(std::string_view command, std::string_view message) {
  std::fprintf(stderr, "lvcam %.*s: note: %.*s\n", static_cast<int>(command.size()), command.data(),
               static_cast<int>(message.size()), message.data());
}

int FailCall(std::string_view command, std::string_view call, int32_t code) {
  return Fail(command, kExitFailure, std::string(call) + " failed: " + ResultText(code));
}

std::string DefaultConfigPath() {
  namespace fs = std::filesystem;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  fs::path base;
  if (xdg != nullptr && *xdg != '\0') {
    base = xdg;
  } else if (home != nullptr && *home != '\0') {
    base = fs::path(home) / ".config";
  } else {
    return {};
  }
  return (base / "lumenvista" / "camera").string();
}

std::string ConfigurationSetFile(const std::string& configPath, int32_t number) {
  return configPath + static_cast<char>('a' + number) + ".txt";
}

CameraSession::~CameraSession() {
  Close();
}

void CameraSession::Close() {
  if (!open_) return;
  HdExitDevice();
  open_ = false;
  name_.clear();
}

void StoredSettingsGuard::Arm() {
  set_ = HdGetCurrentConfiguration(name_);
  // The library keeps sets a..z only.
  if (set_ < 0 || set_ > 25) return;
  uint8_t roi = 0;
  roiOn_ = HdGetRoiState(&roi, name_) == HD_OK && roi != 0;
  (void)HdSaveConfiguration(set_, name_);
  armed_ = true;
}

StoredSettingsGuard::~StoredSettingsGuard() {
  if (!armed_) return;
  (void)HdLoadConfiguration(set_, name_);
  if (roiOn_) (void)HdSetRoiState(1, name_);
}

int CameraSession::Open(const ParsedOptions& options, bool requireCamera) {
  namespace fs = std::filesystem;
  if (const std::string* path = options.Value("config")) {
    configPath_ = *path;
  } else {
    configPath_ = DefaultConfigPath();
    if (configPath_.empty()) {
      return Fail(command_, kExitUsage,
                  "neither XDG_CONFIG_HOME nor HOME is set; give --config PATH");
    }
  }
  std::error_code ec;
  if (fs::is_directory(configPath_, ec)) {
    return Fail(command_, kExitUsage,
                "--config: " + configPath_ + " is a directory; give the path of a file");
  }
  const fs::path dir = fs::path(configPath_).parent_path();
  if (!dir.empty()) {
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
      return Fail(command_, kExitFiles,
                  "cannot create the configuration directory " + dir.string() +
                      (ec ? ": " + ec.message() : std::string()));
    }
  }
  HdInitDevice(configPath_.c_str());
  open_ = true;
  if (HdDeviceCount() > 0) name_ = HdDeviceName(0);
  if (name_.empty() && requireCamera) {
    return Fail(command_, kExitNoCamera, "no camera found (is the camera connected?)");
  }
  return kExitOk;
}

}  // namespace lvcam
