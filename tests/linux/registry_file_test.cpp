// The per-user registry values in their file, and the system facts the
// library's extension-control step reads from them on Linux.
#include "linux_platform/registry_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bridge/extension_install.h"
#include "linux_platform/linux_system.h"
#include "platform/platform.h"

namespace lv::platform::linuxos {
namespace {

// Catches values misread or taken from where they do not belong: numbers
// need "dword:" and at most eight hex digits, keys and names match in any
// case, values before a section, under a broken or blank section header
// and malformed lines are skipped, a later value replaces an earlier one.
TEST(RegistryFile, ValuesByKeyAndName) {
  const RegistryKeys keys = ParseRegistryText(
      "Orphan = 1\n"
      "# a comment\n"
      "[Software\\Empia\\UVC Extension Control]\r\n"
      "  Version Number = dword:00001000 \n"
      "FileName Path=/usr/lib/liblumenvista_hd.so.1\n"
      "Big = dword:123456789\n"
      "Odd = dword:12g4\n"
      "no equals sign\n"
      " = nameless\n"
      "[broken\n"
      "Later = 1\n"
      "[ \t ]\n"
      "Under a blank key = 1\n"
      "[other]\n"
      "version number = dword:2\n"
      "VERSION NUMBER = dword:3\n");
  ASSERT_EQ(keys.size(), 2u);
  const RegistryValues& x = keys.at("software\\empia\\uvc extension control");
  EXPECT_EQ(std::get<uint32_t>(x.at("VERSION NUMBER")), 0x1000u);
  EXPECT_EQ(std::get<std::string>(x.at("FileName Path")), "/usr/lib/liblumenvista_hd.so.1");
  EXPECT_EQ(std::get<std::string>(x.at("Big")), "dword:123456789");
  EXPECT_EQ(std::get<std::string>(x.at("Odd")), "dword:12g4");
  EXPECT_EQ(x.count("Later"), 0u);  // after a broken section header
  EXPECT_EQ(x.size(), 4u);
  EXPECT_EQ(std::get<uint32_t>(keys.at("Other").at("Version Number")), 3u);
}

class CountingSystem final : public System {
 public:
  explicit CountingSystem(System* real) : real_(real) {}
  OsVersion QueryOsVersion() override { return real_->QueryOsVersion(); }
  Elevation QueryElevation() override { return real_->QueryElevation(); }
  std::string CurrentDirectory() override { return real_->CurrentDirectory(); }
  std::string LibraryDirectory() override { return real_->LibraryDirectory(); }
  bool FileExists(const std::string& path) override { return real_->FileExists(path); }
  bool RegistryReadNumber(const std::string& key, const std::string& value,
                          uint32_t* number) override {
    return real_->RegistryReadNumber(key, value, number);
  }
  bool RegistryReadString(const std::string& key, const std::string& value, size_t limit,
                          std::string* text) override {
    return real_->RegistryReadString(key, value, limit, text);
  }
  std::unique_ptr<LoadedLibrary> LoadLibrary(const std::string& path) override {
    ++loads;
    return real_->LoadLibrary(path);
  }
  bool ShellStart(const std::string& verb, const std::string& path, bool hidden) override {
    ++starts;
    return real_->ShellStart(verb, path, hidden);
  }
  int loads = 0;
  int starts = 0;

 private:
  System* real_;
};

class NoSleep final : public Clock {
 public:
  void Sleep(int) override {}
};

std::string ScratchFile() {
  std::string pattern = testing::TempDir() + "registry-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) close(fd);
  return pattern;
}

// Catches an installation step that tries to register or install the
// bridge maker's component on Linux, where it has no counterpart: with no
// registry file the component reads as current and present (this
// library's own file), so the step loads nothing and starts nothing; a
// file that says otherwise is what the reads give.
TEST(LinuxSystem, TheExtensionControlReadsAsInstalled) {
  const std::string file = ScratchFile();
  std::filesystem::remove(file);
  LinuxSystem services(file);
  uint32_t version = 0;
  std::string path;
  ASSERT_TRUE(services.RegistryReadNumber(bridge::kExtensionControlKey,
                                          bridge::kExtensionVersionValue, &version));
  EXPECT_EQ(version, bridge::kExtensionCurrentVersion);
  ASSERT_TRUE(services.RegistryReadString(bridge::kExtensionControlKey, bridge::kExtensionFileValue,
                                          4096, &path));
  EXPECT_TRUE(services.FileExists(path)) << path;
  EXPECT_FALSE(services.RegistryReadString(bridge::kExtensionControlKey,
                                           bridge::kExtensionFileValue, path.size(), &path))
      << "a text that does not fit its buffer";
  EXPECT_FALSE(services.RegistryReadNumber("Software\\Other", "Version Number", &version));

  CountingSystem counting(&services);
  NoSleep clock;
  Platform p;
  p.system = &counting;
  p.clock = &clock;
  bridge::EnsureExtensionControl(p);
  EXPECT_EQ(counting.loads, 0);
  EXPECT_EQ(counting.starts, 0);

  std::ofstream(file) << "[Software\\Empia\\UVC Extension Control]\nVersion Number = dword:0FFF\n";
  ASSERT_TRUE(services.RegistryReadNumber(bridge::kExtensionControlKey,
                                          bridge::kExtensionVersionValue, &version));
  EXPECT_EQ(version, 0x0FFFu);
  ASSERT_TRUE(services.RegistryReadString(bridge::kExtensionControlKey, bridge::kExtensionFileValue,
                                          4096, &path));
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace lv::platform::linuxos
