// The operating system's facts and services as the library asks for them:
// version, process elevation, the per-user registry store, files that the
// platform provides, loadable libraries and the shell. Values are set by
// the platform (and by tests); the defaults are those of a newer,
// non-elevated system.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <variant>

#include "platform/platform.h"

namespace lv::system {

class SystemServices final : public platform::System {
 public:
  using Symbol = std::function<int32_t()>;
  using ShellHandler =
      std::function<bool(const std::string& verb, const std::string& path, bool hidden)>;

  // With the defaults (see Reset).
  SystemServices() { Reset(); }

  platform::OsVersion QueryOsVersion() override;
  platform::Elevation QueryElevation() override;
  std::string CurrentDirectory() override;
  std::string LibraryDirectory() override;
  bool FileExists(const std::string& path) override;
  bool RegistryReadNumber(const std::string& key, const std::string& value,
                          uint32_t* number) override;
  bool RegistryReadString(const std::string& key, const std::string& value, size_t limit,
                          std::string* text) override;
  std::unique_ptr<platform::LoadedLibrary> LoadLibrary(const std::string& path) override;
  bool ShellStart(const std::string& verb, const std::string& path, bool hidden) override;

  // ---- settings, made by the platform ----
  // A newer, non-elevated system with the real directories, and nothing
  // else: no files, registry values, libraries or shell verbs.
  void Reset();
  void SetOsVersion(platform::OsVersion version);
  void SetElevation(platform::Elevation elevation);
  void SetCurrentDirectory(std::string directory);  // empty: the real one
  void SetLibraryDirectory(std::string directory);  // empty: the real one
  void AddFile(const std::string& path);            // a file the platform provides
  void RemoveFile(const std::string& path);
  void SetRegistryNumber(const std::string& key, const std::string& value, uint32_t number);
  void SetRegistryString(const std::string& key, const std::string& value, std::string text);
  void RemoveRegistryKey(const std::string& key);
  bool RegistryKeyExists(const std::string& key) const;
  // A library that LoadLibrary finds under `path`, with its exports.
  void AddLibrary(const std::string& path, std::map<std::string, Symbol> exports);
  void RemoveLibrary(const std::string& path);
  void SetShellHandler(ShellHandler handler);

 private:
  using Value = std::variant<uint32_t, std::string>;
  mutable std::mutex mutex_;
  platform::OsVersion os_;
  platform::Elevation elevation_;
  std::string currentDirectory_;
  std::string libraryDirectory_;
  std::set<std::string> files_;
  std::map<std::string, std::map<std::string, Value>> registry_;
  std::map<std::string, std::map<std::string, Symbol>> libraries_;
  ShellHandler shell_;
};

}  // namespace lv::system
