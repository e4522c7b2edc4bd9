// lvcam: the command-line client of the library. It uses only the public
// header.
#include <lumenvista/hdcam.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The configuration path under the user's configuration directory.
std::string DefaultConfigPath() {
  namespace fs = std::filesystem;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  fs::path base = xdg != nullptr && *xdg != '\0' ? fs::path(xdg)
                  : home != nullptr             ? fs::path(home) / ".config"
                                                : fs::temp_directory_path();
  fs::path dir = base / "lumenvista";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return (dir / "camera").string();
}

}  // namespace

int main() {
  std::printf("lumenvista-hd %s (%s) %s\n", HdVersionInf(2), HdVersionInf(1), HdVersionInf(3));
  HdInitDevice(DefaultConfigPath().c_str());
  const int count = HdDeviceCount();
  std::printf("%d camera%s found\n", count, count == 1 ? "" : "s");
  for (int i = 0; i < count; ++i) {
    const char* name = HdDeviceName(i);
    std::printf("  %s  vid %04x pid %04x rel %04x\n", name, HdDeviceVendor(name),
                HdDeviceProduct(name), HdDeviceBcd(name));
  }
  HdExitDevice();
  return 0;
}
