/*
 * Answers the library's questions about the operating system. Registry reads go through Lookup,
 * which tries the per-user registry file first and then a built-in record for one component; the
 * two read methods then check that the value has the type asked for. The remaining methods pass
 * straight to services_. The path is fixed at construction, but the file is opened again for each
 * lookup, so an edit shows at the next read.
 */
#include "linux_platform/linux_system.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "linux_platform/registry_file.h"
#include "system/system_services.h"

namespace lv::platform::linuxos {
namespace {

// The record the bridge's installation step reads (its key, value names
// and the version it takes as current).
constexpr char kComponentKey[] = "Software\\Empia\\UVC Extension Control";
constexpr char kComponentVersion[] = "Version Number";
constexpr char kComponentFile[] = "FileName Path";
constexpr uint32_t kCurrentComponent = 0x1000;

// An empty path or a file that cannot be opened is no error: the search goes on to the built-in
// record, and nullopt means that neither source has the value.
std::optional<RegistryValue> Lookup(const std::string& file, const std::string& key,
                                    const std::string& value) {
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    if (in) {
      // Reads at most kMaxRegistryFile bytes and ignores the rest. A shorter file ends the read
      // early, so gcount gives the true length to cut the buffer to.
      std::string text(kMaxRegistryFile, '\0');
      in.read(text.data(), static_cast<std::streamsize>(text.size()));
      text.resize(static_cast<size_t>(in.gcount()));
      const RegistryKeys keys = ParseRegistryText(text);
      // A key that is present without the wanted value does not end the search, so the file can
      // override one value of the component and leave the other built in.
      if (auto k = keys.find(key); k != keys.end()) {
        if (auto v = k->second.find(value); v != k->second.end()) return v->second;
      }
    }
  }
  // Two names are equal when neither sorts before the other, which makes the comparison ignore
  // case just as the parsed keys do.
  if (CaseInsensitiveLess{}(key, kComponentKey) || CaseInsensitiveLess{}(kComponentKey, key)) {
    return std::nullopt;
  }
  const CaseInsensitiveLess less;
  const auto same = [&](const char* name) { return !less(value, name) && !less(name, value); };
  if (same(kComponentVersion)) return RegistryValue(kCurrentComponent);
  if (same(kComponentFile)) return RegistryValue(OwnFile());
  return std::nullopt;
}

}  // namespace

// A variable that is set but empty counts as unset.
std::string DefaultRegistryFile() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/lumenvista/registry";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/lumenvista/registry";
  return {};
}

// Looks up the address of this very function, so the result is the library holding this code, not
// the program that loaded it. Empty when the lookup fails.
std::string OwnFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFile), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return info.dli_fname;
}

OsVersion LinuxSystem::QueryOsVersion() {
  return services_.QueryOsVersion();
}

Elevation LinuxSystem::QueryElevation() {
  return services_.QueryElevation();
}

std::string LinuxSystem::CurrentDirectory() {
  return services_.CurrentDirectory();
}

std::string LinuxSystem::LibraryDirectory() {
  return services_.LibraryDirectory();
}

bool LinuxSystem::FileExists(const std::string& path) {
  return services_.FileExists(path);
}

// A value stored as text is not converted: it gives false and leaves `number` untouched.
bool LinuxSystem::RegistryReadNumber(const std::string& key, const std::string& value,
                                     uint32_t* number) {
  const std::optional<RegistryValue> v = Lookup(registryFile_, key, value);
  if (!v || !std::holds_alternative<uint32_t>(*v) || number == nullptr) return false;
  *number = std::get<uint32_t>(*v);
  return true;
}

bool LinuxSystem::RegistryReadString(const std::string& key, const std::string& value, size_t limit,
                                     std::string* text) {
  const std::optional<RegistryValue> v = Lookup(registryFile_, key, value);
  if (!v || !std::holds_alternative<std::string>(*v) || text == nullptr) return false;
  const std::string& s = std::get<std::string>(*v);
  // The extra one is for the terminating null: a limit of 10 takes at most 9 characters, and a
  // limit of 0 refuses even an empty string.
  if (s.size() + 1 > limit) return false;  // does not fit the caller's buffer
  *text = s;
  return true;
}

std::unique_ptr<LoadedLibrary> LinuxSystem::LoadLibrary(const std::string& path) {
  return services_.LoadLibrary(path);
}

bool LinuxSystem::ShellStart(const std::string& verb, const std::string& path, bool hidden) {
  return services_.ShellStart(verb, path, hidden);
}

}  // namespace lv::platform::linuxos
