/*
 * Decides whether the extension-control component has to be installed, and by which of two ways.
 * On a newer system EnsureExtensionControl first reads the registry record and stops when it is
 * current; on an older one it goes straight on. MayRegisterItself then chooses between calling the
 * component's DllRegisterServer in this process and starting the installer. Problems are only
 * reported, so the discovery that follows runs whatever happened here.
 */
#include "bridge/extension_install.h"

#include <cstdio>

#include "platform/debug.h"
#include "platform/platform.h"

namespace lv::bridge {
namespace {

using platform::System;

// Longest directory the installer path is built from, as the fixed path
// buffer of the native system allows.
constexpr size_t kMaxDirectoryLength = 260;
constexpr size_t kMaxFileNameValue = 260;

// Major version 5 counts as older and 6 as newer. A version that could not be queried also counts
// as older, which skips both the registry and the elevation check.
bool NewerSystem(System& system) {
  const platform::OsVersion v = system.QueryOsVersion();
  return v.queried && v.platformId == 2 && v.major > 5;
}

enum class Installation { kCurrent, kNoVersion, kNoFileName, kFileGone, kOutdated };

struct Installed {
  Installation state = Installation::kCurrent;
  uint32_t version = 0;
  std::string file;
};

// The registry's record is read whole either way.
Installed FindInstallation(System& system) {
  Installed i;
  const bool haveVersion =
      system.RegistryReadNumber(kExtensionControlKey, kExtensionVersionValue, &i.version);
  const bool haveFile = system.RegistryReadString(kExtensionControlKey, kExtensionFileValue,
                                                  kMaxFileNameValue, &i.file);
  // The first test that applies names the state, so an old version whose file is gone is kFileGone
  // and not kOutdated. With none applying the state stays kCurrent: version 0x1000 passes, 0x0fff
  // is outdated.
  if (!haveVersion) {
    i.state = Installation::kNoVersion;
  } else if (!haveFile) {
    i.state = Installation::kNoFileName;
  } else if (!system.FileExists(i.file)) {
    i.state = Installation::kFileGone;
  } else if (i.version < kExtensionCurrentVersion) {
    i.state = Installation::kOutdated;
  }
  return i;
}

std::string Hex(uint32_t value) {
  char text[16];
  // Pads to four digits, so 5 becomes 0x0005. The longest result, ten characters, fits the buffer
  // with its terminator.
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value));
  return text;
}

std::string InstallationText(const Installed& i) {
  const std::string key = std::string(kExtensionControlKey) + "\\";
  switch (i.state) {
    case Installation::kCurrent:
      break;
    case Installation::kNoVersion:
      return "the registry value " + key + kExtensionVersionValue + " is missing";
    case Installation::kNoFileName:
      return "the registry value " + key + kExtensionFileValue + " is missing or too long";
    case Installation::kFileGone:
      return i.file + ", which the registry names, does not exist";
    case Installation::kOutdated:
      return "the component installed is version " + Hex(i.version) + ", not " +
             Hex(kExtensionCurrentVersion) + " or later";
  }
  return "it is installed";
}

bool MayRegisterItself(const platform::Platform& platform, System& system, bool newer) {
  if (!newer) return true;
  const platform::Elevation e = system.QueryElevation();
  // All three readings must have worked. If one is missing the answer is false, which sends the
  // caller to the installer.
  if (!e.tokenOpened || !e.typeRead || !e.flagRead) {
    platform::ReportFailure(platform, [] {
      return std::string("extension control: the process's elevation could not be read");
    });
    return false;
  }
  // Either reading is enough alone: type 2 with flag 0 passes, and so does type 1 with flag 1.
  return e.type == 2 || e.flag == 1;
}

// The installation steps end the same way whatever they meet: the
// extension unit is looked for next, and may not be found.
template <class Why>
void ReportNotInstalled(const platform::Platform& platform, Why why) {
  platform::ReportFailure(platform, [&] { return "extension control not installed: " + why(); });
}

// The file's full path in the library's own directory; empty when that
// directory is unknown or too long to name a file in.
std::string BesideLibrary(System& system, const char* file) {
  const std::string directory = system.LibraryDirectory();
  // The limit applies to the directory alone, before the separator and file name are added: 260
  // characters pass, 261 give an empty path.
  if (directory.empty() || directory.size() > kMaxDirectoryLength) return std::string();
  return directory + "/" + file;
}

void RegisterComponent(const platform::Platform& platform, System& system) {
  const std::string path = BesideLibrary(system, kExtensionComponentFile);
  if (path.empty()) {
    ReportNotInstalled(platform, [] {
      return std::string("the library's own directory is unknown or too long to hold ") +
             kExtensionComponentFile;
    });
    return;
  }
  std::unique_ptr<platform::LoadedLibrary> library = system.LoadLibrary(path);
  if (!library) {
    ReportNotInstalled(platform, [&] { return path + " cannot be loaded"; });
    return;
  }
  if (auto registerServer = library->FindSymbol("DllRegisterServer")) {
    const int32_t result = registerServer();
    if (result != 0) {
      ReportNotInstalled(platform, [&] {
        return "DllRegisterServer of " + path + " failed: " + platform::ResultText(result);
      });
    }
  } else {
    ReportNotInstalled(platform, [&] { return path + " has no DllRegisterServer"; });
  }
  // The symbol points into the library, so it may be unloaded only after the call. The wait
  // follows even when registration failed or the symbol was absent, but not when the library could
  // not be loaded.
  library.reset();
  platform.clock->Sleep(kRegisterWaitMs);
}

void StartInstaller(const platform::Platform& platform, System& system) {
  const std::string path = BesideLibrary(system, kExtensionInstallerFile);
  // Checking for the file first lets a missing installer be reported apart from one that would not
  // start. When the directory is unusable there is no full path, and the bare file name is
  // reported.
  if (path.empty() || !system.FileExists(path)) {
    ReportNotInstalled(platform, [&] {
      return (path.empty() ? std::string(kExtensionInstallerFile) : path) +
             " is not beside the library";
    });
    return;
  }
  // Success means only that the installer was started, so a fixed wait gives it time to work
  // before discovery looks for the component.
  if (system.ShellStart("runas", path, /*hidden=*/true)) {
    platform.clock->Sleep(kInstallerWaitMs);
  } else {
    ReportNotInstalled(platform, [&] { return "the installer " + path + " could not be started"; });
  }
}

}  // namespace

void EnsureExtensionControl(const platform::Platform& platform) {
  System* system = platform.system;
  if (system == nullptr) return;
  const bool newer = NewerSystem(*system);
  if (newer) {
    const Installed installed = FindInstallation(*system);
    // The usual case on a system already set up: it returns without a report and without either
    // wait.
    if (installed.state == Installation::kCurrent) return;
    platform::ReportFailure(platform, [&] {
      return "extension control: " + InstallationText(installed) + "; installing it";
    });
  }
  if (MayRegisterItself(platform, *system, newer)) {
    RegisterComponent(platform, *system);
  } else {
    StartInstaller(platform, *system);
  }
}

}  // namespace lv::bridge
