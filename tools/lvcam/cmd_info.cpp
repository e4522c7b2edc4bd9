// lvcam info: the camera, the platform it was found on, the stream formats
// it offers and every control with its value, range and default, as
// aligned tables or as JSON; lvcam get: controls by name. Everything comes
// from the library's queries; nothing is changed, on the camera or on disk.
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "controls.h"
#include "platform_text.h"
#include "session.h"
#include "settings.h"

namespace lvcam {
namespace {

// Columns separated by two blanks, each as wide as its widest cell.
class Table {
 public:
  // The header is stored as row 0, so it is measured and printed like the rows added later.
  explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
  void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  // Two passes: the first finds the widths, the second prints, since a late row may still widen a
  // column.
  void Print(const char* indent) const {
    std::vector<size_t> widths;
    for (const auto& row : rows_) {
      // Rows may differ in length. The vector grows to the longest row so far and the max keeps a
      // shorter row from cutting it, so a cell beyond the header still gets a width.
      widths.resize(std::max(widths.size(), row.size()), 0);
      for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    for (const auto& row : rows_) {
      std::string line = indent;
      for (size_t i = 0; i < row.size(); ++i) {
        line += row[i];
        // The last cell gets no padding. Before it, a 4-character cell in a column 12 wide gets 12
        // - 4 + 2 = 10 blanks.
        if (i + 1 < row.size()) line.append(widths[i] - row[i].size() + 2, ' ');
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      std::printf("%s\n", line.c_str());
    }
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

// Intervals count units of 100 ns, 1e7 to the second: 400000 gives "25.000" and 333333 gives
// "30.000". Zero or a negative interval gives "0.000" instead of a division by zero.
std::string Rate(int64_t interval) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f",
                interval > 0 ? 1e7 / static_cast<double>(interval) : 0.0);
  return text;
}

// Serves the library's on/off queries that share this signature. A query that fails without
// writing its output reads as off, so a caller who must tell "off" from "failed" has to look at
// *rc.
bool Flag(int32_t (*query)(uint8_t*, const char*), const char* name, int32_t* rc) {
  uint8_t on = 0;
  *rc = query(&on, name);
  return on != 0;
}

// Gathers everything into one JSON value that serves both outputs: --json dumps it and PrintText
// builds its tables from it. A key renamed here must be renamed in PrintText too.
Json Describe(const char* name, const std::string& configPath) {
  Json j;
  const int32_t bcd = HdDeviceBcd(name);
  char release[16];
  // The release is binary-coded decimal, so its hex digits are the decimal ones: 0x0215 gives
  // "2.15", and %02x keeps the zero in 0x0105, "1.05".
  std::snprintf(release, sizeof release, "%x.%02x", static_cast<unsigned>(bcd >> 8) & 0xFF,
                static_cast<unsigned>(bcd) & 0xFF);
  j["camera"] = {{"name", name},
                 {"vendor_id", HexId(HdDeviceVendor(name))},
                 {"product_id", HexId(HdDeviceProduct(name))},
                 {"usb_id", HexId(HdDeviceVendor(name)) + ":" + HexId(HdDeviceProduct(name))},
                 {"release", release},
                 {"channels", HdGetImageChannles(name)},
                 {"bayer_pattern", HdGetRawBayernPattern(name)},
                 {"raw_depth", HdGetRawDepth(name)},
                 {"buffer_size", HdRecvMemSize(name)},
                 {"header_length", HdDataHeadLen(name)}};
  LvPlatformInfo platform;
  // When ReadPlatform fails the struct is not looked at and the key holds null, which PrintText
  // tests for.
  j["platform"] = ReadPlatform(name, &platform) ? PlatformJson(platform) : Json(nullptr);
  Json formats = Json::array();
  const int32_t count = LvGetFormatCount(name);
  for (int32_t i = 0; i < count; ++i) {
    LvStreamFormat f{};
    // A format that cannot be read is left out, so the array may be shorter than count and its
    // positions need not match the library's indices.
    if (LvGetFormat(i, &f, name) != HD_OK) continue;
    Json rates = Json::array();
    Json intervals = Json::array();
    // Both arrays get one entry per interval, so the same index in frame_intervals_100ns and fps
    // means the same rate; an interval that is not positive gives 0.0 and keeps its place.
    for (int32_t k = 0; k < f.intervalCount; ++k) {
      intervals.push_back(f.intervals[k]);
      // As v4l2-ctl shows them: to the thousandth.
      rates.push_back(f.intervals[k] > 0
                          ? std::round(1e10 / static_cast<double>(f.intervals[k])) / 1000.0
                          : 0.0);
    }
    formats.push_back({{"format", FourccName(f.fourcc)},
                       {"fourcc", FourccText(f.fourcc)},
                       {"width", f.width},
                       {"height", f.height},
                       {"frame_intervals_100ns", intervals},
                       {"fps", rates}});
  }
  j["formats"] = formats;
  // The format the next stream takes: info itself does not stream.
  uint32_t fourcc = 0;
  int64_t interval = 0;
  // These start at 0 and the result of the size query is ignored, so a size the query does not
  // fill in shows as 0x0.
  int32_t width = 0, height = 0;
  (void)HdGetRawSize(&width, &height, name);
  // A stream entry needs both a successful query and a format other than 0; otherwise the key
  // holds null and PrintText drops the row.
  if (LvGetStreamInUse(&fourcc, &interval, name) == HD_OK && fourcc != 0) {
    // The rate is rounded to thousandths by scaling first: for interval 333667, 1e10 / 333667
    // rounds to 29970, and dividing by 1000 gives 29.97.
    j["stream"] = {
        {"format", FourccName(fourcc)},
        {"fourcc", FourccText(fourcc)},
        {"width", width},
        {"height", height},
        {"frame_interval_100ns", interval},
        {"fps", interval > 0 ? std::round(1e10 / static_cast<double>(interval)) / 1000.0 : 0.0}};
  } else {
    j["stream"] = nullptr;
  }
  j["controls"] = DescribeControls(name);
  // rc is shared by the Flag calls below and overwritten by each of them.
  int32_t x = 0, y = 0, w = 0, h = 0, rc = 0;
  (void)HdGetRoi(&x, &y, &w, &h, name);
  const bool roiOn = Flag(HdGetRoiState, name, &rc);
  j["roi"] = {{"enabled", roiOn}, {"x", x}, {"y", y}, {"width", w}, {"height", h}};
  j["flat_field"] = {{"enabled", Flag(HdGetFlatfieldState, name, &rc)}};
  j["white_balance"] = {{"running", Flag(HdGetWhiteBalance, name, &rc)}};
  j["histogram_state"] = {{"enabled", Flag(HdGetHistogramState, name, &rc)}};
  // This result is checked, unlike those of the other flags: a failure is taken as "not supported"
  // and reported with enabled as null. The test of rc must stay right after this call, before
  // another Flag call replaces the value.
  const bool enhancement = Flag(HdGetColorEnhancement, name, &rc);
  j["color_enhancement"] = rc == HD_OK ? Json{{"enabled", enhancement}, {"supported", true}}
                                       : Json{{"enabled", nullptr}, {"supported", false}};
  j["configuration"] = {{"path", configPath}, {"current_set", HdGetCurrentConfiguration(name)}};
  return j;
}

// Works from the JSON alone and asks the library nothing. The lookups are on const values, which
// cannot add a missing key, so each key read here must have been set while the JSON was built.
void PrintText(const Json& j) {
  const Json& c = j["camera"];
  Table device({"DEVICE", "VALUE"});
  device.Add({"camera", c["name"].get<std::string>() + ", USB " + c["usb_id"].get<std::string>() +
                            ", release " + c["release"].get<std::string>()});
  if (!j["platform"].is_null()) {
    const Json& p = j["platform"];
    device.Add({"platform", p["kind"].get<std::string>() + ", control channel " +
                                p["channel"].get<std::string>()});
    device.Add({"video node", p["video_node"].get<std::string>()});
    // These three may be empty and then get no row. The label is the key with its underscores as
    // blanks, so "usb_path" shows as "usb path".
    for (const char* key : {"control_node", "usb_path", "detail"}) {
      const std::string value = p[key].get<std::string>();
      if (value.empty()) continue;
      std::string label = key;
      std::replace(label.begin(), label.end(), '_', ' ');
      device.Add({label, value});
    }
  }
  if (const Json& s = j["stream"]; !s.is_null()) {
    // The interval may be 0 when it is not known; the rate is then left out of the row, while
    // format and size still appear.
    const int64_t interval = s["frame_interval_100ns"].get<int64_t>();
    device.Add({"stream format", s["format"].get<std::string>() + ", " +
                                     std::to_string(s["width"].get<int>()) + "x" +
                                     std::to_string(s["height"].get<int>()) +
                                     (interval > 0 ? ", " + Rate(interval) + " fps" : "") +
                                     " (what the next stream takes)"});
  }
  device.Add({"frame buffer", std::to_string(c["buffer_size"].get<int>()) +
                                  " bytes, pixels at byte " +
                                  std::to_string(c["header_length"].get<int>())});
  device.Add({"raw frames", std::to_string(c["channels"].get<int>()) + " channels, " +
                                std::to_string(c["raw_depth"].get<int>()) +
                                " bits, bayer pattern " +
                                std::to_string(c["bayer_pattern"].get<int>())});
  device.Print("");

  std::printf("\n");
  Table formats({"FORMAT", "FOURCC", "SIZE", "FPS"});
  for (const Json& f : j["formats"]) {
    std::string rates;
    // Rates are formatted from the intervals, not from the fps numbers, so they keep three
    // decimals: 400000 shows as 25.000, where the JSON number is 25.0.
    for (const Json& interval : f["frame_intervals_100ns"]) {
      if (!rates.empty()) rates += ", ";
      rates += Rate(interval.get<int64_t>());
    }
    formats.Add(
        {f["format"].get<std::string>(), f["fourcc"].get<std::string>(),
         std::to_string(f["width"].get<int>()) + "x" + std::to_string(f["height"].get<int>()),
         rates.empty() ? "-" : rates});
  }
  // Without this row the table would be a bare header; the message goes into the last column,
  // where its length widens nothing before it.
  if (j["formats"].empty()) formats.Add({"-", "-", "-", "the camera lists no formats"});
  formats.Print("");

  std::printf("\n");
  Table controls({"CONTROL", "VALUE", "MIN", "MAX", "STEP", "DEFAULT", "UNIT"});
  for (const auto& [key, control] : j["controls"].items()) {
    // The cells follow the header's order; moving a column means changing both.
    std::vector<std::string> row = {key,
                                    ControlText(control["value"]),
                                    ControlText(control["min"]),
                                    ControlText(control["max"]),
                                    ControlText(control["step"]),
                                    ControlText(control["default"]),
                                    ControlText(control["unit"])};
    // The choices become an eighth cell, one more than the header has. Being last it is not
    // padded, and rows without options are not affected.
    if (control.contains("options")) {
      std::string options;
      for (const Json& o : control["options"]) {
        options += (options.empty() ? "" : ", ") + ControlText(o);
      }
      row.push_back("options: " + options);
    }
    controls.Add(row);
  }
  controls.Print("");

  std::printf("\n");
  Table other({"SETTING", "VALUE"});
  const Json& roi = j["roi"];
  // The std::string is needed: the conditional yields a plain character pointer, which cannot be
  // joined to a literal with +. A result reads "on (16,8 640x480)".
  other.Add({"region of interest", std::string(roi["enabled"].get<bool>() ? "on" : "off") + " (" +
                                       std::to_string(roi["x"].get<int>()) + "," +
                                       std::to_string(roi["y"].get<int>()) + " " +
                                       std::to_string(roi["width"].get<int>()) + "x" +
                                       std::to_string(roi["height"].get<int>()) + ")"});
  other.Add({"flat field", j["flat_field"]["enabled"].get<bool>() ? "on" : "off"});
  other.Add({"white balance", j["white_balance"]["running"].get<bool>() ? "running" : "idle"});
  // Support is tested first because enabled is null on a camera without the feature.
  other.Add({"colour enhancement", j["color_enhancement"]["supported"].get<bool>()
                                       ? ControlText(j["color_enhancement"]["enabled"])
                                       : "not supported"});
  other.Add({"configuration set", std::to_string(j["configuration"]["current_set"].get<int>()) +
                                      " in " + j["configuration"]["path"].get<std::string>()});
  other.Print("");
}

// Run takes the whole description while the session is open, and only then chooses how to print
// it, so both forms show the same readings.
class InfoCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& program) override {
    CLI::App* c = program.add_subcommand(
        "info", "show the camera, its stream formats and every control with value and range");
    c->add_flag("--json", json_, "print JSON instead of tables");
    AddCommonOptions(c, &common_);
    c->footer("Changes nothing, on the camera or on disk.");
    return c;
  }

  int Run() override {
    BeginCommand(common_);
    CameraSession session("info");
    if (int e = session.Open(common_, Storage::kLeaveAlone); e != kExitOk) return e;
    const Json j = Describe(session.Name(), session.ConfigPath());
    if (json_) {
      std::fputs(DumpJson(j).c_str(), stdout);
    } else {
      PrintText(j);
    }
    return kExitOk;
  }

 private:
  CommonOptions common_;
  bool json_ = false;
};

constexpr char kGetDetails[] =
    "Prints NAME=VALUE for each control named, as lvcam set takes it back\n"
    "(lvcam set $(lvcam get gain exposure)); without names, every control.\n"
    "lvcam info lists them with their ranges, defaults and units.\n"
    "Changes nothing, on the camera or on disk.";

// Prints chosen controls, or all of them, in the NAME=VALUE form or as one JSON object.
class GetCommand final : public Command {
 public:
  CLI::App* Register(CLI::App& program) override {
    CLI::App* c = program.add_subcommand("get", "print controls by name");
    // Bound to a vector, so several names may be given; an empty vector means none was, and Run
    // then takes the full list.
    c->add_option("NAME", names_, "a control as info names it (gain, exposure, ...)")
        ->type_name("");
    c->add_flag("--json", json_, "print a JSON object of each name and its value");
    AddCommonOptions(c, &common_);
    c->footer(kGetDetails);
    return c;
  }

  int Run() override {
    BeginCommand(common_);
    // Names are checked before the camera is opened, so a misspelt one is a usage error even with
    // no camera attached, and no part of the output has been printed by then.
    for (const auto& key : names_) {
      if (!IsControl(key)) return Fail("get", kExitUsage, UnknownControl(key));
    }
    CameraSession session("get");
    if (int e = session.Open(common_, Storage::kLeaveAlone); e != kExitOk) return e;
    Json values = Json::object();
    std::string text;
    // A name given twice gives two lines of text but one JSON member, since the second assignment
    // replaces the first.
    for (const auto& key : names_.empty() ? ControlKeys() : names_) {
      // The value is copied out, as the object DescribeControl returns is gone at the end of this
      // statement.
      const Json value = DescribeControl(session.Name(), key)["value"];
      values[key] = value;
      text += key + "=" + ControlText(value) + "\n";
    }
    // The string DumpJson returns lives until the end of this full expression, so its c_str() is
    // still valid while fputs reads it.
    std::fputs(json_ ? DumpJson(values).c_str() : text.c_str(), stdout);
    return kExitOk;
  }

 private:
  CommonOptions common_;
  std::vector<std::string> names_;
  bool json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeInfoCommand() {
  return std::make_unique<InfoCommand>();
}

std::unique_ptr<Command> MakeGetCommand() {
  return std::make_unique<GetCommand>();
}

}  // namespace lvcam
