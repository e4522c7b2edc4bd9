/*
 * Answers the library's questions about the operating system from an in-memory store that setters
 * fill. Only the two directory queries and the file check fall back to the real process and disk.
 * One mutex guards the store and each method takes it for itself, so no method may be called by
 * code that already holds it. Registry reads, library loads and shell starts also leave a line
 * through Record, as do symbol calls and the destruction of a loaded library.
 */
#include "system/system_services.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "system/instruments.h"

namespace lv::system {
namespace {

// Holds its own copy of the export table, taken at load time, so a later AddLibrary, RemoveLibrary
// or Reset does not change a library that was already handed out.
class SimLibrary final : public platform::LoadedLibrary {
 public:
  SimLibrary(std::string path, std::map<std::string, SystemServices::Symbol> exports)
      : path_(std::move(path)), exports_(std::move(exports)) {}
  ~SimLibrary() override { Record("library.free " + path_); }
  EntryPoint FindSymbol(const std::string& name) override {
    auto it = exports_.find(name);
    if (it == exports_.end()) return nullptr;
    const std::string call = "library.call " + path_ + " " + name;
    // The callable captures copies of the text and the symbol, not this object, so it stays usable
    // after the library is destroyed. The record is made at each call, not at lookup.
    return [call, symbol = it->second] {
      Record(call);
      return symbol();
    };
  }

 private:
  std::string path_;
  std::map<std::string, SystemServices::Symbol> exports_;
};

std::string RealCurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string RealLibraryDirectory() {
  Dl_info info{};
  // Passing this function's own address makes dladdr name the binary that contains this code: the
  // shared library, or the executable if linked statically.
  if (dladdr(reinterpret_cast<void*>(&RealLibraryDirectory), &info) == 0 ||
      info.dli_fname == nullptr) {
    return std::string();
  }
  std::error_code ec;
  // The error_code overload keeps a failed resolution from throwing; the name that dladdr gave is
  // then used unresolved.
  auto path = std::filesystem::weakly_canonical(info.dli_fname, ec);
  if (ec) path = info.dli_fname;
  return path.parent_path().string();
}

platform::OsVersion NewerSystem() {
  platform::OsVersion v;
  v.queried = true;
  v.platformId = 2;
  v.major = 10;
  return v;
}

platform::Elevation NotElevated() {
  platform::Elevation e;
  e.tokenOpened = true;
  e.typeRead = true;
  e.type = 3;  // limited
  e.flagRead = true;
  e.flag = 0;
  return e;
}

}  // namespace

platform::OsVersion SystemServices::QueryOsVersion() {
  std::lock_guard lock(mutex_);
  return os_;
}

platform::Elevation SystemServices::QueryElevation() {
  std::lock_guard lock(mutex_);
  return elevation_;
}

std::string SystemServices::CurrentDirectory() {
  std::lock_guard lock(mutex_);
  // The result can still be empty, namely when nothing is set and getcwd fails.
  return currentDirectory_.empty() ? RealCurrentDirectory() : currentDirectory_;
}

std::string SystemServices::LibraryDirectory() {
  std::lock_guard lock(mutex_);
  return libraryDirectory_.empty() ? RealLibraryDirectory() : libraryDirectory_;
}

bool SystemServices::FileExists(const std::string& path) {
  {
    // The inner scope releases the mutex before the disk is asked. Provided names match by exact
    // text, and RemoveFile withdraws only those, so a file really on disk is still found.
    std::lock_guard lock(mutex_);
    if (files_.count(path) != 0) return true;
  }
  return !path.empty() && access(path.c_str(), F_OK) == 0;
}

// Because a read creates its key, RegistryKeyExists is true afterwards even if this returned
// false. A missing value or one stored as text leaves *number untouched.
bool SystemServices::RegistryReadNumber(const std::string& key, const std::string& value,
                                        uint32_t* number) {
  Record("registry.read " + key + "\\" + value);
  std::lock_guard lock(mutex_);
  auto& values = registry_[key];  // opening the key creates it
  auto it = values.find(value);
  if (it == values.end() || !std::holds_alternative<uint32_t>(it->second)) return false;
  *number = std::get<uint32_t>(it->second);
  return true;
}

bool SystemServices::RegistryReadString(const std::string& key, const std::string& value,
                                        size_t limit, std::string* text) {
  Record("registry.read " + key + "\\" + value);
  std::lock_guard lock(mutex_);
  auto& values = registry_[key];
  auto it = values.find(value);
  if (it == values.end() || !std::holds_alternative<std::string>(it->second)) return false;
  const auto& s = std::get<std::string>(it->second);
  // The limit includes a terminating null: 6 accepts five characters (5 + 1 = 6) and refuses six.
  if (s.size() + 1 > limit) return false;  // does not fit the caller's buffer
  *text = s;
  return true;
}

std::unique_ptr<platform::LoadedLibrary> SystemServices::LoadLibrary(const std::string& path) {
  Record("library.load " + path);
  std::lock_guard lock(mutex_);
  auto it = libraries_.find(path);
  if (it == libraries_.end()) return nullptr;
  return std::make_unique<SimLibrary>(path, it->second);
}

bool SystemServices::ShellStart(const std::string& verb, const std::string& path, bool hidden) {
  Record("shell.start " + verb + " " + path + (hidden ? " hidden" : " shown"));
  // The handler is copied under the lock and run without it, so it may call back into this object;
  // the mutex is not recursive and would otherwise deadlock.
  ShellHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = shell_;
  }
  return handler ? handler(verb, path, hidden) : false;
}

void SystemServices::Reset() {
  std::lock_guard lock(mutex_);
  os_ = NewerSystem();
  elevation_ = NotElevated();
  currentDirectory_.clear();
  libraryDirectory_.clear();
  files_.clear();
  registry_.clear();
  libraries_.clear();
  shell_ = nullptr;
}

void SystemServices::SetOsVersion(platform::OsVersion version) {
  std::lock_guard lock(mutex_);
  os_ = version;
}

void SystemServices::SetElevation(platform::Elevation elevation) {
  std::lock_guard lock(mutex_);
  elevation_ = elevation;
}

void SystemServices::SetCurrentDirectory(std::string directory) {
  std::lock_guard lock(mutex_);
  currentDirectory_ = std::move(directory);
}

void SystemServices::SetLibraryDirectory(std::string directory) {
  std::lock_guard lock(mutex_);
  libraryDirectory_ = std::move(directory);
}

void SystemServices::AddFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.insert(path);
}

void SystemServices::RemoveFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  files_.erase(path);
}

void SystemServices::SetRegistryNumber(const std::string& key, const std::string& value,
                                       uint32_t number) {
  std::lock_guard lock(mutex_);
  // Creates key and value as needed. Overwriting text with a number also changes the stored type,
  // so RegistryReadString then fails for it.
  registry_[key][value] = number;
}

void SystemServices::SetRegistryString(const std::string& key, const std::string& value,
                                       std::string text) {
  std::lock_guard lock(mutex_);
  registry_[key][value] = std::move(text);
}

void SystemServices::RemoveRegistryKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  registry_.erase(key);
}

bool SystemServices::RegistryKeyExists(const std::string& key) const {
  std::lock_guard lock(mutex_);
  // Uses count rather than operator[], so unlike the reads this check does not create the key.
  return registry_.count(key) != 0;
}

void SystemServices::AddLibrary(const std::string& path, std::map<std::string, Symbol> exports) {
  std::lock_guard lock(mutex_);
  libraries_[path] = std::move(exports);
}

void SystemServices::RemoveLibrary(const std::string& path) {
  std::lock_guard lock(mutex_);
  libraries_.erase(path);
}

void SystemServices::SetShellHandler(ShellHandler handler) {
  std::lock_guard lock(mutex_);
  shell_ = std::move(handler);
}

}  // namespace lv::system
