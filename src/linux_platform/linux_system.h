// The system's facts and services on Linux: those of the system services
// (a current system, not elevated; the real current and library
// directories; no loadable helper libraries and no shell verbs), with the
// per-user registry read from its file. The bridge maker's extension-
// control component needs no installation here: its record reads as a
// current component that is present (this library's own file), unless the
// file says otherwise.
#pragma once

#include <string>

#include "platform/platform.h"
#include "system/system_services.h"

namespace lv::platform::linuxos {

class LinuxSystem final : public System {
 public:
  // `registryFile`: the file the registry values are read from.
  explicit LinuxSystem(std::string registryFile) : registryFile_(std::move(registryFile)) {}

  OsVersion QueryOsVersion() override;
  Elevation QueryElevation() override;
  std::string CurrentDirectory() override;
  std::string LibraryDirectory() override;
  bool FileExists(const std::string& path) override;
  bool RegistryReadNumber(const std::string& key, const std::string& value,
                          uint32_t* number) override;
  bool RegistryReadString(const std::string& key, const std::string& value, size_t limit,
                          std::string* text) override;
  std::unique_ptr<LoadedLibrary> LoadLibrary(const std::string& path) override;
  bool ShellStart(const std::string& verb, const std::string& path, bool hidden) override;

 private:
  const std::string registryFile_;
  system::SystemServices services_;
};

// $XDG_CONFIG_HOME/lumenvista/registry, else ~/.config/lumenvista/registry;
// empty when neither variable is set.
std::string DefaultRegistryFile();

// The path of the file this code was loaded from.
std::string OwnFile();

}  // namespace lv::platform::linuxos
