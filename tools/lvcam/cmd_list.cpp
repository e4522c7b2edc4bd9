// lvcam list: the library's version texts and the cameras it found.
#include <lumenvista/hdcam.h>

#include <cstdio>

#include "commands.h"
#include "platform_text.h"
#include "session.h"

namespace lvcam {

const CommandSpec kListCommand{"list",
                               "[--config PATH]",
                               "show the library version and the cameras found",
                               "",
                               {CommonOptions()}};

int RunList(const ParsedOptions& options) {
  if (!options.Positionals().empty()) {
    return Fail("list", kExitUsage, "unexpected argument '" + options.Positionals()[0] + "'");
  }
  CameraSession session("list");
  if (int e = session.Open(options, false); e != kExitOk) return e;
  std::printf("library  version %s, date %s, tag %s\n", HdVersionInf(2), HdVersionInf(1),
              HdVersionInf(3));
  const int32_t count = HdDeviceCount();
  if (count == 0) {
    std::printf("no camera found\n");
    return kExitOk;
  }
  std::printf("%d camera%s found\n", count, count == 1 ? "" : "s");
  LvPlatformInfo platform;
  if (ReadPlatform(HdDeviceName(0), &platform)) {
    std::printf("platform %s\n", PlatformText(platform).c_str());
  }
  for (int32_t i = 0; i < count; ++i) {
    const char* name = HdDeviceName(i);
    const int32_t bcd = HdDeviceBcd(name);
    std::printf("  %d  %s  USB %04x:%04x  release %x.%02x\n", i, name,
                static_cast<unsigned>(HdDeviceVendor(name)),
                static_cast<unsigned>(HdDeviceProduct(name)),
                static_cast<unsigned>(bcd >> 8) & 0xFF, static_cast<unsigned>(bcd) & 0xFF);
  }
  return kExitOk;
}

}  // namespace lvcam
