/*
 * Words the tool's messages and brings the camera library up and down for a command. Failures are
 * printed through Fail, which hands the exit code back so that a caller can return the call
 * directly. CameraSession::Open settles the configuration path, lets ChooseDevice pick a camera if
 * one was named, initialises the library and keeps the first camera's name; Close undoes this. The
 * texts about missing or attached cameras come from fresh library queries when they are built. The
 * quiet flag is shared by the whole process and silences notes, not errors.
 */
#include "session.h"

#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace lvcam {
namespace {

bool g_quiet = false;

}  // namespace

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
      meaning = "a file could not be written";
      break;
    case LV_E_STOPPED:
      meaning = "the camera is not streaming";
      break;
    default:
      break;
  }
  return std::to_string(code) + " (" + meaning + ")";
}

int Fail(std::string_view command, int code, std::string_view message) {
  // A string_view need not end in a zero byte, so the precision in %.*s sets how many characters
  // are printed.
  std::fprintf(stderr, "lvcam %.*s: %.*s\n", static_cast<int>(command.size()), command.data(),
               static_cast<int>(message.size()), message.data());
  return code;
}

void Note(std::string_view command, std::string_view message) {
  if (g_quiet) return;
  std::fprintf(stderr, "lvcam %.*s: note: %.*s\n", static_cast<int>(command.size()), command.data(),
               static_cast<int>(message.size()), message.data());
}

// The library's code goes into the text alone; the exit code is kExitFailure whichever call
// failed.
int FailCall(std::string_view command, std::string_view call, int32_t code) {
  return Fail(command, kExitFailure, std::string(call) + " failed: " + ResultText(code));
}

void SetQuiet(bool quiet) {
  g_quiet = quiet;
}
bool Quiet() {
  return g_quiet;
}

std::string NoCameraText(bool* found) {
  LvSearchInfo search{};
  const bool searched = LvGetSearchInfo(&search) == HD_OK;
  const bool refused = searched && search.node[0] != '\0';
  const bool unmatched = searched && search.unmatched != 0;
  // Set when a camera is attached but unusable, either not the one chosen or with a node that
  // would not open. If both hold, the text below speaks of the choice.
  if (found != nullptr) *found = refused || unmatched;
  if (unmatched) {
    const char* env = std::getenv("LUMENVISTA_DEVICE");
    return std::string("the camera chosen") +
           (env != nullptr && *env != '\0' ? std::string(" by LUMENVISTA_DEVICE=") + env : "") +
           " is not attached; " + std::to_string(AttachedCameras().size()) +
           " other camera(s) are (lvcam list shows them)";
  }
  if (!refused) return "no camera found (is the camera connected?)";
  std::string text =
      std::string("a camera is connected") +
      (search.usbPath[0] != '\0' ? std::string(" (USB ") + search.usbPath + ")" : "") +
      ", but its capture node " + search.node +
      " cannot be opened: " + std::strerror(search.openError);
  // Other errors, such as a busy device, are not cured by permissions, so the udev advice is tied
  // to EACCES.
  if (search.openError == EACCES) {
    text +=
        ". The udev rule 70-lumenvista-hd.rules lets the user at the seat open the camera "
        "(install it, then plug the camera in again); for users logged in otherwise, over ssh "
        "say, the group rule in its comments gives the camera to a group they join";
  }
  return text;
}

std::vector<LvDeviceInfo> AttachedCameras() {
  int32_t count = 0;
  if (LvGetDeviceCount(&count) != HD_OK || count <= 0) return {};
  std::vector<LvDeviceInfo> cameras;
  for (int32_t i = 0; i < count; ++i) {
    LvDeviceInfo info{};
    // A camera unplugged between the count and this call is left out, so the list can be shorter
    // than count.
    if (LvGetDeviceInfo(i, &info) == HD_OK) cameras.push_back(info);
  }
  return cameras;
}

std::string AttachedText() {
  const std::vector<LvDeviceInfo> cameras = AttachedCameras();
  if (cameras.empty()) return "no camera is attached";
  std::string text = "the cameras attached are";
  for (size_t i = 0; i < cameras.size(); ++i) {
    const LvDeviceInfo& c = cameras[i];
    text += (i == 0 ? " " : ", ") + std::to_string(i) + " " + c.videoNode;
    if (c.usbPath[0] != '\0') text += std::string(" (USB ") + c.usbPath + ")";
    if (c.serial[0] != '\0') text += std::string(" serial ") + c.serial;
  }
  return text;
}

int ChooseDevice(std::string_view command, const std::string& device) {
  std::string choice = device;
  // Nine digits fit an int (at most 999999999), so std::stoi below cannot throw. A longer run of
  // digits, a serial number say, goes to LvSelectDevice as it stands.
  const bool index = !device.empty() && device.size() <= 9 &&
                     device.find_first_not_of("0123456789") == std::string::npos;
  if (index) {
    LvDeviceInfo info{};
    if (LvGetDeviceInfo(std::stoi(device), &info) != HD_OK) {
      return Fail(command, kExitNoCamera,
                  "--device " + device + ": there is no camera " + device + "; " + AttachedText());
    }
    choice = info.videoNode;
  }
  const int32_t rc = LvSelectDevice(choice.c_str());
  if (rc == HD_E_ARGUMENT) {
    return Fail(command, kExitNoCamera,
                "--device " + device + " names no camera attached (give an index, a node, a USB " +
                    "path or a serial number); " + AttachedText());
  }
  if (rc != HD_OK) return FailCall(command, "LvSelectDevice", rc);
  return kExitOk;
}

std::string DefaultConfigPath() {
  namespace fs = std::filesystem;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  fs::path base;
  // A variable that is set but empty counts as unset. With just HOME=/home/user the result is
  // /home/user/.config/lumenvista/camera; an empty result makes Open ask for --config.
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
  // Set 0 of "/cfg/camera" is "/cfg/cameraa.txt" and set 2 is "/cfg/camerac.txt"; numbers above 25
  // would run past the letter z.
  return configPath + static_cast<char>('a' + number) + ".txt";
}

CameraSession::~CameraSession() {
  Close();
}

void CameraSession::Close() {
  // The flag pairs HdExitDevice with an HdInitDevice that ran, so a second Close, or the
  // destructor after one, does nothing.
  if (!open_) return;
  HdExitDevice();
  open_ = false;
  name_.clear();
}

int CameraSession::Open(const CommonOptions& options, Storage storage, bool requireCamera) {
  namespace fs = std::filesystem;
  if (!options.config.empty()) {
    configPath_ = options.config;
  } else {
    configPath_ = DefaultConfigPath();
    if (configPath_.empty()) {
      return Fail(command_, kExitUsage,
                  "neither XDG_CONFIG_HOME nor HOME is set; give --config PATH");
    }
  }
  std::error_code ec;
  // The path is the current-set file and the prefix of the sets' names:
  // "dir/" would make dir/a.txt and a current-set file that cannot be.
  if (fs::is_directory(configPath_, ec) || configPath_.back() == '/') {
    const std::string file = (fs::path(configPath_) / "camera").lexically_normal().string();
    return Fail(command_, kExitUsage,
                "--config: " + configPath_ + " names a directory; give the path of a file in it, " +
                    file + " say (the sets are kept beside it as " + file + "a.txt ...)");
  }
  if (storage == Storage::kKeep) {
    const fs::path dir = fs::path(configPath_).parent_path();
    if (!dir.empty()) {
      fs::create_directories(dir, ec);
      // create_directories returns false for a directory that already exists, so the error code
      // and a second look decide instead of its result.
      if (ec || !fs::is_directory(dir)) {
        return Fail(command_, kExitFiles,
                    "cannot create the configuration directory " + dir.string() +
                        (ec ? ": " + ec.message() : std::string()));
      }
    }
  }
  if (!options.device.empty()) {
    if (const int e = ChooseDevice(command_, options.device); e != kExitOk) return e;
  }
  // Reading the sets creates nothing; only the save at exit would write.
  HdInitDevice(configPath_.c_str());
  // Returns above this point leave the session closed. A failure below it leaves the library
  // initialised until Close or the destructor runs.
  open_ = true;
  if (HdDeviceCount() > 0) name_ = HdDeviceName(0);
  // LvSetAutoSave takes the camera's name, so this has to follow the lookup above; it keeps the
  // exit in Close from saving the settings.
  if (!name_.empty() && storage == Storage::kLeaveAlone) {
    if (const int32_t rc = LvSetAutoSave(0, name_.c_str()); rc != HD_OK) {
      return FailCall(command_, "LvSetAutoSave", rc);
    }
  }
  // With requireCamera false, Open succeeds without a camera and the empty name is the sign of it.
  if (name_.empty() && requireCamera) return Fail(command_, kExitNoCamera, NoCameraText());
  return kExitOk;
}

}  // namespace lvcam
