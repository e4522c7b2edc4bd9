#include "bridge/extension_install.h"

#include "platform/platform.h"

namespace lv::bridge {
namespace {

using platform::System;

// Longest directory the installer path is built from, as the fixed path
// buffer of the native system allows.
constexpr size_t kMaxDirectoryLength = 260;
constexpr size_t kMaxFileNameValue = 260;

bool NewerSystem(System& system) {
  const platform::OsVersion v = system.QueryOsVersion();
  return v.queried && v.platformId == 2 && v.major > 5;
}

bool InstalledAndCurrent(System& system) {
  uint32_t version = 0;
  std::string file;
  const bool haveVersion =
      system.RegistryReadNumber(kExtensionControlKey, kExtensionVersionValue, &version);
  const bool haveFile = system.RegistryReadString(kExtensionControlKey, kExtensionFileValue,
                                                  kMaxFileNameValue, &file);
  const bool installed = haveVersion && haveFile && system.FileExists(file);
  return installed && version >= kExtensionCurrentVersion;
}

bool MayRegisterItself(System& system, bool newer) {
  if (!newer) return true;
  const platform::Elevation e = system.QueryElevation();
  if (!e.tokenOpened || !e.typeRead || !e.flagRead) return false;
  return e.type == 2 || e.flag == 1;
}

// The file's full path in the library's own directory; empty when that
// directory is unknown or too long to name a file in.
std::string BesideLibrary(System& system, const char* file) {
  const std::string directory = system.LibraryDirectory();
  if (directory.empty() || directory.size() > kMaxDirectoryLength) return std::string();
  return directory + "/" + file;
}

void RegisterComponent(System& system, platform::Clock& clock) {
  const std::string path = BesideLibrary(system, kExtensionComponentFile);
  if (path.empty()) return;
  std::unique_ptr<platform::LoadedLibrary> library = system.LoadLibrary(path);
  if (!library) return;
  if (auto registerServer = library->FindSymbol("DllRegisterServer")) (void)registerServer();
  library.reset();
  clock.Sleep(kRegisterWaitMs);
}

void StartInstaller(System& system, platform::Clock& clock) {
  const std::string path = BesideLibrary(system, kExtensionInstallerFile);
  if (path.empty() || !system.FileExists(path)) return;
  if (system.ShellStart("runas", path, /*hidden=*/true)) clock.Sleep(kInstallerWaitMs);
}

}  // namespace

void EnsureExtensionControl(const platform::Platform& platform) {
  System* system = platform.system;
  if (system == nullptr) return;
  const bool newer = NewerSystem(*system);
  if (newer && InstalledAndCurrent(*system)) return;
  if (MayRegisterItself(*system, newer)) {
    RegisterComponent(*system, *platform.clock);
  } else {
    StartInstaller(*system, *platform.clock);
  }
}

}  // namespace lv::bridge
