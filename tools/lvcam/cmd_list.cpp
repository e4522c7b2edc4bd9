// lvcam list: the library's version and the cameras it found, as text or
// JSON; with none, exit code 3 after the version, as every command without
// a camera. Changes nothing on disk.
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "controls.h"
#include "platform_text.h"
#include "session.h"

namespace lvcam {
namespace {

// Reports the library's version and two views of the cameras: those the library counts, with USB
// ids and release, and those attached, with the device numbers -d takes. Run prints them as one
// JSON document or as text, and each branch makes its own queries, so a new field has to be added
// to both. With a count of 0 either branch still prints what it knows before it returns the
// no-camera exit code. Empty control node, USB path and serial texts become a dash in the table
// and null in JSON.
std::string OrDash(const char* text) {
  return text[0] != '\0' ? std::string(text) : std::string("-");
}

// Every camera attached, registered or not, as an aligned table: the
// -d choices.
void PrintAttached(const std::vector<LvDeviceInfo>& cameras) {
  // Returning here also leaves out the heading, so no empty table appears.
  if (cameras.empty()) return;
  std::vector<std::vector<std::string>> rows = {
      {"DEVICE", "CHOSEN", "NODE", "CONTROL", "USB", "SERIAL"}};
  for (size_t i = 0; i < cameras.size(); ++i) {
    const LvDeviceInfo& c = cameras[i];
    // The row number is the index in the vector, the same number the JSON output gives as "index".
    rows.push_back({std::to_string(i), c.chosen != 0 ? "*" : "-", c.videoNode,
                    OrDash(c.controlNode), OrDash(c.usbPath), OrDash(c.serial)});
  }
  // Sizing by the header is enough because each row is built with the same six cells.
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], row[k].size());
  }
  std::printf("\nattached (lvcam -d DEVICE|NODE|USB|SERIAL chooses one)\n");
  for (const auto& row : rows) {
    std::string line;
    for (size_t k = 0; k < row.size(); ++k) {
      line += row[k];
      // With "/dev/video10" the widest cell at 12 characters, "/dev/video0" gets 12 - 11 + 2 = 3
      // blanks; the last column gets none.
      if (k + 1 < row.size()) line += std::string(widths[k] - row[k].size() + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
}

class ListCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& program) override {
    CLI::App* c = program.add_subcommand("list", "show the library version and the cameras found");
    c->add_flag("--json", json_, "print JSON instead of text");
    AddCommonOptions(c, &common_);
    return c;
  }

  int Run() override {
    BeginCommand(common_);
    CameraSession session("list");
    // The handling of zero cameras below is reached only if this call succeeds without one, so its
    // last argument matters here; info and get leave it out.
    if (int e = session.Open(common_, Storage::kLeaveAlone, false); e != kExitOk) return e;
    const int32_t count = HdDeviceCount();
    if (json_) {
      Json j;
      j["library"] = {{"version", LvVersion()},
                      {"camera_library_version", HdVersionInf(2)},
                      {"date", HdVersionInf(1)},
                      {"tag", HdVersionInf(3)}};
      Json cameras = Json::array();
      for (int32_t i = 0; i < count; ++i) {
        const char* name = HdDeviceName(i);
        LvPlatformInfo platform{};
        // When the platform query fails, the three platform fields are null but the camera is
        // still listed.
        const bool known = LvGetPlatformInfo(&platform, name) == HD_OK;
        const int32_t bcd = HdDeviceBcd(name);
        char release[16];
        // Each byte of the release is printed in hex, which shows its decimal digits: 0x1003 gives
        // "10.03".
        std::snprintf(release, sizeof release, "%x.%02x", static_cast<unsigned>(bcd >> 8) & 0xFF,
                      static_cast<unsigned>(bcd) & 0xFF);
        cameras.push_back(
            {{"index", i},
             {"name", name},
             {"vendor_id", HexId(HdDeviceVendor(name))},
             {"product_id", HexId(HdDeviceProduct(name))},
             {"usb_id", HexId(HdDeviceVendor(name)) + ":" + HexId(HdDeviceProduct(name))},
             {"release", release},
             {"platform", known ? Json(platform.kind) : Json(nullptr)},
             {"video_node", known ? Json(platform.videoNode) : Json(nullptr)},
             {"platform_detail", known ? PlatformJson(platform) : Json(nullptr)}});
      }
      j["cameras"] = cameras;
      Json devices = Json::array();
      const std::vector<LvDeviceInfo> attached = AttachedCameras();
      for (size_t i = 0; i < attached.size(); ++i) {
        const LvDeviceInfo& c = attached[i];
        const auto text = [](const char* t) { return t[0] != '\0' ? Json(t) : Json(nullptr); };
        devices.push_back({{"index", i},
                           {"chosen", c.chosen != 0},
                           {"video_node", c.videoNode},
                           {"control_node", text(c.controlNode)},
                           {"usb_path", text(c.usbPath)},
                           {"serial", text(c.serial)}});
      }
      j["devices"] = devices;
      // The document is written before the exit code is decided, so a script can parse it when no
      // camera was found too.
      std::fputs(DumpJson(j).c_str(), stdout);
      if (count > 0) return kExitOk;
      bool found = false;
      const std::string why = NoCameraText(&found);
      // found separates two cases with the same exit code: a camera that exists but cannot be used
      // gets a message through Fail, while no camera at all is told by the code and the empty
      // array.
      return found ? Fail("list", kExitNoCamera, why) : kExitNoCamera;
    }
    std::printf("library  version %s, date %s, tag %s (lumenvista-hd %s)\n", HdVersionInf(2),
                HdVersionInf(1), HdVersionInf(3), LvVersion());
    if (count == 0) {
      bool found = false;
      const std::string why = NoCameraText(&found);
      if (!found) {
        std::printf("no camera found\n");
        return kExitNoCamera;
      }
      LvSearchInfo search{};
      // This picks the wording only. If the search query fails, the more general sentence is used.
      const bool unmatched = LvGetSearchInfo(&search) == HD_OK && search.unmatched != 0;
      std::printf(unmatched ? "the chosen camera is not attached\n"
                            : "no camera that can be opened\n");
      PrintAttached(AttachedCameras());
      // Standard output is buffered when it goes to a pipe or file; flushing puts the table out
      // before Fail reports.
      std::fflush(stdout);
      return Fail("list", kExitNoCamera, why);
    }
    std::printf("%d camera%s found\n", count, count == 1 ? "" : "s");
    for (int32_t i = 0; i < count; ++i) {
      const char* name = HdDeviceName(i);
      const int32_t bcd = HdDeviceBcd(name);
      LvPlatformInfo platform{};
      const bool known = ReadPlatform(name, &platform);
      // The platform text and the blanks before it are left out together when the query failed.
      // The temporary string lives until printf returns.
      std::printf("  %d  %s  USB %04x:%04x  release %x.%02x%s%s\n", i, name,
                  static_cast<unsigned>(HdDeviceVendor(name)),
                  static_cast<unsigned>(HdDeviceProduct(name)),
                  static_cast<unsigned>(bcd >> 8) & 0xFF, static_cast<unsigned>(bcd) & 0xFF,
                  known ? "  " : "", known ? PlatformText(platform).c_str() : "");
    }
    PrintAttached(AttachedCameras());
    return kExitOk;
  }

 private:
  CommonOptions common_;
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeListCommand() {
  return std::make_unique<ListCommand>();
}

}  // namespace lvcam
