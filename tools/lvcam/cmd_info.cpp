// lvcam info: every setting of the camera with its value and range, as an
// aligned table or as JSON. Everything comes from the library's queries; a
// query the camera does not support shows its result code.
#include <lumenvista/hdcam.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "json.h"
#include "platform_text.h"
#include "session.h"
#include "settings.h"

namespace lvcam {
namespace {

constexpr OptionSpec kInfoOptions[] = {
    {"json", "", "print JSON instead of a table"},
};

const char* const kChannels[3] = {"blue", "green", "red"};

struct Range {
  int32_t rc = 0;
  int32_t minimum = 0, maximum = 0, step = 0;
};

Range QueryRange(const std::function<int32_t(int32_t*, int32_t*, int32_t*)>& query) {
  Range r;
  r.rc = query(&r.minimum, &r.maximum, &r.step);
  return r;
}

std::string RangeText(const Range& r, std::string_view unit = "") {
  if (r.rc != HD_OK) return "not reported: " + ResultText(r.rc);
  std::string text = std::to_string(r.minimum) + ".." + std::to_string(r.maximum);
  if (!unit.empty()) {
    // Not " " + std::string(unit): g++ 12 at -O3 warns wrongly (-Wrestrict).
    text += ' ';
    text += unit;
  }
  return text + ", step " + std::to_string(r.step);
}

Json RangeJson(Json object, const Range& r) {
  if (r.rc != HD_OK) {
    object.Add("range", Json::Null()).Add("range_result", Json::Int(r.rc));
    return object;
  }
  return object.Add("min", Json::Int(r.minimum))
      .Add("max", Json::Int(r.maximum))
      .Add("step", Json::Int(r.step));
}

std::string OnOff(bool on) {
  return on ? "on" : "off";
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A flag query: its value, or nothing with the result code.
struct Flag {
  int32_t rc = 0;
  bool on = false;
};

Flag QueryFlag(int32_t (*query)(uint8_t*, const char*), const char* name) {
  uint8_t on = 0;
  Flag f;
  f.rc = query(&on, name);
  f.on = on != 0;
  return f;
}

class Report {
 public:
  void Row(std::string setting, std::string value, std::string range = "") {
    rows_.push_back({std::move(setting), std::move(value), std::move(range)});
  }
  Json& json() { return json_; }

  void PrintTable() const {
    size_t w0 = 7, w1 = 5;
    for (const auto& r : rows_) {
      w0 = std::max(w0, r.setting.size());
      w1 = std::max(w1, r.value.size());
    }
    std::printf("%-*s  %-*s  %s\n", static_cast<int>(w0), "SETTING", static_cast<int>(w1), "VALUE",
                "RANGE");
    for (const auto& r : rows_) {
      std::string line = r.setting + std::string(w0 - r.setting.size() + 2, ' ') + r.value;
      if (!r.range.empty()) line += std::string(w1 - r.value.size() + 2, ' ') + r.range;
      std::printf("%s\n", line.c_str());
    }
  }

 private:
  struct Line {
    std::string setting, value, range;
  };
  std::vector<Line> rows_;
  Json json_ = Json::Object();
};

Json FlagJson(const Flag& f, std::string_view key = "on") {
  Json j = Json::Object();
  if (f.rc == HD_OK) return j.Add(key, Json::Bool(f.on));
  return j.Add(key, Json::Null()).Add("result", Json::Int(f.rc));
}

std::string FlagText(const Flag& f) {
  return f.rc == HD_OK ? OnOff(f.on) : ResultText(f.rc);
}

void Describe(const char* name, const std::string& configPath, Report* report) {
  Report& r = *report;
  Json& j = r.json();

  // The device.
  const int32_t bcd = HdDeviceBcd(name);
  char usb[64];
  std::snprintf(usb, sizeof usb, "%04x:%04x, release %x.%02x",
                static_cast<unsigned>(HdDeviceVendor(name)),
                static_cast<unsigned>(HdDeviceProduct(name)),
                static_cast<unsigned>(bcd >> 8) & 0xFF, static_cast<unsigned>(bcd) & 0xFF);
  r.Row("camera", name);
  LvPlatformInfo platform;
  const bool described = ReadPlatform(name, &platform);
  r.Row("platform", described ? PlatformText(platform) : "not described");
  r.Row("usb id", usb);
  r.Row("channels", std::to_string(HdGetImageChannles(name)),
        "bayer pattern " + std::to_string(HdGetRawBayernPattern(name)));
  r.Row("frame buffer", std::to_string(HdRecvMemSize(name)) + " bytes",
        "pixels at byte " + std::to_string(HdDataHeadLen(name)));
  j.Add("camera", Json::Object()
                      .Add("name", Json::String(name))
                      .Add("vendor", Json::Int(HdDeviceVendor(name)))
                      .Add("product", Json::Int(HdDeviceProduct(name)))
                      .Add("release", Json::Int(bcd))
                      .Add("streaming", Json::Bool(HdDeviceState(name) == 1))
                      .Add("channels", Json::Int(HdGetImageChannles(name)))
                      .Add("bayer_pattern", Json::Int(HdGetRawBayernPattern(name)))
                      .Add("buffer_size", Json::Int(HdRecvMemSize(name)))
                      .Add("header_length", Json::Int(HdDataHeadLen(name))));
  j.Add("platform", described ? PlatformJson(platform) : Json::Null());

  // Resolution table and raw format.
  const int32_t count = HdGetResolutionCount(name);
  const int32_t current = HdGetResolution(name);
  std::string table;
  Json rows = Json::Array();
  for (int32_t i = 0; i < count; ++i) {
    const char* item = HdGetResItemName(i, name);
    const int32_t w = HdGetResWidth(i, name), h = HdGetResHeight(i, name);
    if (!table.empty()) table += ", ";
    table += std::to_string(i) + " " + std::to_string(w) + "x" + std::to_string(h);
    rows.Push(Json::Object()
                  .Add("index", Json::Int(i))
                  .Add("name", item != nullptr ? Json::String(item) : Json::Null())
                  .Add("width", Json::Int(w))
                  .Add("height", Json::Int(h)));
  }
  r.Row("resolution",
        std::to_string(current) + " (" + std::to_string(HdGetResWidth(current, name)) + "x" +
            std::to_string(HdGetResHeight(current, name)) + ")",
        table);
  j.Add("resolution", Json::Object().Add("index", Json::Int(current)).Add("table", rows));
  int32_t rawW = 0, rawH = 0;
  const int32_t rawRc = HdGetRawSize(&rawW, &rawH, name);
  int32_t depthState = 0;
  const int32_t depthStateRc = HdGetRawDepthState(&depthState, name);
  r.Row("raw frame",
        rawRc == HD_OK ? std::to_string(rawW) + "x" + std::to_string(rawH) + ", " +
                             std::to_string(HdGetRawDepth(name)) + " bits"
                       : ResultText(rawRc),
        depthStateRc == HD_OK ? "depth state " + std::to_string(depthState)
                              : "depth fixed: " + ResultText(depthStateRc));
  j.Add("raw", Json::Object()
                   .Add("width", Json::Int(rawW))
                   .Add("height", Json::Int(rawH))
                   .Add("depth", Json::Int(HdGetRawDepth(name)))
                   .Add("depth_adjustable", Json::Bool(depthStateRc == HD_OK)));

  // Exposure and gain.
  float eMin = 0, eMax = 0, eStep = 0;
  const int32_t eRc = HdGetExposureRange(&eMin, &eMax, &eStep, name);
  const float exposure = HdGetExposure(name);
  r.Row("exposure", Fixed(exposure, 1) + " ms",
        eRc == HD_OK ? Fixed(eMin, 1) + ".." + Fixed(eMax, 1) + " ms, step " + Fixed(eStep, 1)
                     : "not reported: " + ResultText(eRc));
  Json e = Json::Object().Add("ms", Json::Number(exposure, 1));
  if (eRc == HD_OK) {
    e.Add("min", Json::Number(eMin, 1))
        .Add("max", Json::Number(eMax, 1))
        .Add("step", Json::Number(eStep, 1));
  }
  j.Add("exposure", e);
  const Range gainRange = QueryRange(
      [&](int32_t* a, int32_t* b, int32_t* c) { return HdGetAnaloggainRange(a, b, c, name); });
  const int32_t gain = HdGetAnaloggain(name);
  r.Row("analog gain", std::to_string(gain), RangeText(gainRange));
  j.Add("analog_gain", RangeJson(Json::Object().Add("value", Json::Int(gain)), gainRange));
  const Flag ae = QueryFlag(HdGetAutoExposure, name);
  r.Row("auto exposure", FlagText(ae), "on, off");
  j.Add("auto_exposure", FlagJson(ae));
  const int32_t target = HdGetAETarget(name);
  Range targetRange = QueryRange(
      [&](int32_t* a, int32_t* b, int32_t* c) { return HdGetAETargetRange(a, b, c, name); });
  r.Row("auto-exposure target", std::to_string(target),
        targetRange.rc == HD_OK
            ? RangeText(targetRange)
            : "0..15 (the camera reports no range: " + ResultText(targetRange.rc) + ")");
  j.Add("ae_target", RangeJson(Json::Object().Add("value", Json::Int(target)), targetRange));

  // Device-side image settings.
  const Range gsRange = QueryRange(
      [&](int32_t* a, int32_t* b, int32_t* c) { return HdGetGammaRange(a, b, c, name); });
  const int32_t gammaSelection = HdGetGamma(name);
  r.Row("gamma selection", std::to_string(gammaSelection), RangeText(gsRange));
  j.Add("gamma_selection",
        RangeJson(Json::Object().Add("value", Json::Int(gammaSelection)), gsRange));
  const Range cRange = QueryRange(
      [&](int32_t* a, int32_t* b, int32_t* c) { return HdGetContrastRange(a, b, c, name); });
  const int32_t contrast = HdGetContrast(name);
  r.Row("contrast", std::to_string(contrast), RangeText(cRange));
  j.Add("contrast", RangeJson(Json::Object().Add("value", Json::Int(contrast)), cRange));
  const Range sRange = QueryRange(
      [&](int32_t* a, int32_t* b, int32_t* c) { return HdGetSaturationRange(a, b, c, name); });
  const int32_t saturation = HdGetSaturation(name);
  r.Row("saturation", saturation < 0 ? ResultText(saturation) : std::to_string(saturation),
        RangeText(sRange));
  j.Add("saturation", RangeJson(Json::Object().Add(
                                    "value", saturation < 0 ? Json::Null() : Json::Int(saturation)),
                                sRange));
  int32_t g[3] = {};
  const int32_t gRc = HdGetChannelGain(&g[0], &g[1], &g[2], name);
  const Range gRange = QueryRange(
      [&](int32_t* a, int32_t* b, int32_t* c) { return HdGetChannelGainRange(a, b, c, name); });
  r.Row("channel gains",
        gRc == HD_OK
            ? std::to_string(g[0]) + ", " + std::to_string(g[1]) + ", " + std::to_string(g[2])
            : ResultText(gRc),
        RangeText(gRange) + " (the second is fixed)");
  Json gj = Json::Object();
  if (gRc == HD_OK) {
    gj.Add("values",
           Json::Array().Push(Json::Int(g[0])).Push(Json::Int(g[1])).Push(Json::Int(g[2])));
  } else {
    gj.Add("values", Json::Null());
  }
  j.Add("channel_gain", RangeJson(gj, gRange));
  const Flag mono = QueryFlag(HdGetMonochrome, name);
  r.Row("monochrome", FlagText(mono), "on, off");
  j.Add("monochrome", FlagJson(mono));
  const Flag enhancement = QueryFlag(HdGetColorEnhancement, name);
  r.Row("colour enhancement", FlagText(enhancement));
  j.Add("color_enhancement", FlagJson(enhancement));

  // Software curves of the decode.
  Json gammaArray = Json::Array();
  Json stretchArray = Json::Array();
  for (int32_t c = 0; c < 3; ++c) {
    const Range range = QueryRange(
        [&](int32_t* a, int32_t* b, int32_t* s) { return HdGetGammaRangeEx(a, b, s, c, name); });
    const int32_t value = HdGetGammaEx(c, name);
    r.Row(std::string("gamma ") + kChannels[c], std::to_string(value) + " %",
          RangeText(range, "%"));
    gammaArray.Push(RangeJson(
        Json::Object().Add("channel", Json::String(kChannels[c])).Add("percent", Json::Int(value)),
        range));
  }
  for (int32_t c = 0; c < 3; ++c) {
    int32_t low = 0, high = 0;
    uint8_t automatic = 0;
    const int32_t rc = HdGetStretchEx(&low, &high, &automatic, c, name);
    const Range range = QueryRange(
        [&](int32_t* a, int32_t* b, int32_t* s) { return HdGetStretchRangeEx(a, b, s, c, name); });
    std::string value = rc != HD_OK      ? ResultText(rc)
                        : automatic != 0 ? "automatic"
                                         : std::to_string(low) + ".." + std::to_string(high);
    r.Row(std::string("stretch ") + kChannels[c], value, RangeText(range));
    stretchArray.Push(RangeJson(Json::Object()
                                    .Add("channel", Json::String(kChannels[c]))
                                    .Add("automatic", Json::Bool(automatic != 0))
                                    .Add("low", Json::Int(low))
                                    .Add("high", Json::Int(high)),
                                range));
  }
  j.Add("gamma", gammaArray);
  j.Add("stretch", stretchArray);

  // Geometry of the decoded image.
  const int32_t flip = HdGetFlip(name);
  std::string flipText = std::to_string(flip) + " (" + ((flip & 1) != 0 ? "mirrored, " : "") +
                         ((flip & 2) != 0 ? "row order kept" : "row order reversed") + ")";
  r.Row("flip", flipText, "0..3: bit 0 mirrors, bit 1 keeps the row order");
  j.Add("flip", Json::Object()
                    .Add("mode", Json::Int(flip))
                    .Add("mirror", Json::Bool((flip & 1) != 0))
                    .Add("keep_row_order", Json::Bool((flip & 2) != 0)));
  int32_t x = 0, y = 0, w = 0, h = 0;
  const int32_t roiRc = HdGetRoi(&x, &y, &w, &h, name);
  const Flag roiOn = QueryFlag(HdGetRoiState, name);
  r.Row("region of interest",
        roiRc != HD_OK ? ResultText(roiRc)
                       : FlagText(roiOn) + " (" + std::to_string(x) + "," + std::to_string(y) +
                             " " + std::to_string(w) + "x" + std::to_string(h) + ")",
        "x multiple of 4, y of 2, width of 4, height of 2, at least 8x8");
  j.Add("roi", Json::Object()
                   .Add("enabled", roiOn.rc == HD_OK ? Json::Bool(roiOn.on) : Json::Null())
                   .Add("x", Json::Int(x))
                   .Add("y", Json::Int(y))
                   .Add("width", Json::Int(w))
                   .Add("height", Json::Int(h)));

  // Files, corrections, configuration.
  int32_t bits = 0;
  const int32_t fRc = HdGetImageFormat(&bits, name);
  r.Row("image format",
        fRc == HD_OK ? std::to_string(bits) + " (" + FormatNames(bits) + ")" : ResultText(fRc),
        "bits 2 tif, 4 png, 8 jpg, 16 bmp");
  Json formats = Json::Array();
  for (const auto& [bit, extension] : FormatExtensions()) {
    if ((bits & bit) != 0) formats.Push(Json::String(extension));
  }
  j.Add("image_format", Json::Object().Add("bits", Json::Int(bits)).Add("formats", formats));
  const Flag flat = QueryFlag(HdGetFlatfieldState, name);
  r.Row("flat field", FlagText(flat), "on, off");
  j.Add("flat_field", FlagJson(flat, "enabled"));
  const Flag balance = QueryFlag(HdGetWhiteBalance, name);
  r.Row("white balance",
        balance.rc != HD_OK ? ResultText(balance.rc)
        : balance.on        ? "running"
                            : "idle",
        "one-shot in the camera");
  j.Add("white_balance", FlagJson(balance, "running"));
  const Flag histogram = QueryFlag(HdGetHistogramState, name);
  r.Row("histogram state", FlagText(histogram));
  j.Add("histogram_state", FlagJson(histogram));
  const int32_t set = HdGetCurrentConfiguration(name);
  r.Row("configuration set", std::to_string(set), configPath);
  j.Add("configuration",
        Json::Object().Add("path", Json::String(configPath)).Add("current_set", Json::Int(set)));
}

}  // namespace

const CommandSpec kInfoCommand{"info",
                               "[--json] [--config PATH]",
                               "show every setting with its value and range",
                               "",
                               {kInfoOptions, CommonOptions()}};

int RunInfo(const ParsedOptions& options) {
  if (!options.Positionals().empty()) {
    return Fail("info", kExitUsage, "unexpected argument '" + options.Positionals()[0] + "'");
  }
  CameraSession session("info");
  if (int e = session.Open(options); e != kExitOk) return e;
  Report report;
  Describe(session.Name(), session.ConfigPath(), &report);
  if (options.Has("json")) {
    std::fputs(report.json().Render().c_str(), stdout);
  } else {
    report.PrintTable();
  }
  return kExitOk;
}

}  // namespace lvcam
