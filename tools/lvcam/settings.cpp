#include "settings.h"

#include <lumenvista/hdcam.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "session.h"

namespace lvcam {
namespace {

constexpr OptionSpec kShared[] = {
    {"resolution", "INDEX|WxH", "resolution by table index or size, e.g. 1 or 1280x720"},
    {"roi", "X,Y,W,H", "region of interest (the camera rounds it to its grid)"},
    {"exposure", "MS", "exposure time in milliseconds"},
    {"gain", "N", "analog gain"},
    {"auto-exposure", "on|off", "the camera's own exposure control"},
    {"gamma", "G|B,G,R", "software gamma curve in percent, one for all channels or per channel"},
    {"stretch", "LOW,HIGH|auto|off", "linear stretch of every channel, or automatic"},
    {"flip", "0..3", "bit 0 mirrors the rows, bit 1 keeps the row order"},
    {"white-balance", "", "run the camera's one-shot white balance first"},
};

constexpr OptionSpec kStoredOnly[] = {
    {"gamma-selection", "0..2", "the camera's gamma curve"},
    {"contrast", "N", "the camera's contrast"},
    {"saturation", "N", "the camera's saturation"},
    {"channel-gain", "A,B,C", "colour gains (the second is fixed by the camera)"},
    {"ae-target", "N", "brightness the auto exposure aims at"},
    {"image-format", "LIST|BITS", "formats of the camera's own saves: jpg,bmp,png,tif or bits"},
};

constexpr std::pair<int32_t, const char*> kExtensions[] = {{HD_FORMAT_JPEG, "jpg"},
                                                           {HD_FORMAT_BMP, "bmp"},
                                                           {HD_FORMAT_PNG, "png"},
                                                           {HD_FORMAT_TIFF, "tif"}};

constexpr int32_t kAllFormats = HD_FORMAT_JPEG | HD_FORMAT_BMP | HD_FORMAT_PNG | HD_FORMAT_TIFF;

const char* const kChannelNames[3] = {"blue", "green", "red"};

template <class T>
std::optional<T> Narrow(std::optional<int64_t> v) {
  if (!v) return std::nullopt;
  return static_cast<T>(*v);
}

std::string Range(int32_t minimum, int32_t maximum) {
  return std::to_string(minimum) + ".." + std::to_string(maximum);
}

std::string Milliseconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Checks `value` against a range the camera reports through `query`
// (minimum, maximum, step). kExitOk or an exit code after a message.
template <class Query>
int CheckAgainstCamera(std::string_view command, std::string_view option, int32_t value,
                       Query query) {
  int32_t minimum = 0, maximum = 0, step = 0;
  const int32_t rc = query(&minimum, &maximum, &step);
  if (rc != HD_OK) {
    return Fail(command, rc == HD_E_UNSUPPORTED ? kExitUsage : kExitFailure,
                "--" + std::string(option) + ": the camera reports no range: " + ResultText(rc));
  }
  if (value < minimum || value > maximum) {
    return Fail(command, kExitUsage,
                "--" + std::string(option) + ": " + std::to_string(value) +
                    " is outside the camera's range " + Range(minimum, maximum));
  }
  return kExitOk;
}

int Kept(std::string_view command, std::string_view what, int32_t wanted, int32_t got) {
  if (wanted == got) return kExitOk;
  return Fail(command, kExitFailure,
              "the camera did not take " + std::string(what) + " " + std::to_string(wanted) +
                  " (it reports " + std::to_string(got) + ")");
}

// A camera setting with a range query, a setter and a query that reads the
// value back.
struct RangedSetting {
  const char* option;
  const char* what;  // as the message of a value not taken names it
  std::optional<int32_t> SettingRequest::*value;
  int32_t (*range)(int32_t* minimum, int32_t* maximum, int32_t* step, const char* name);
  int32_t (*set)(int32_t value, const char* name);  // HD_OK or the failure
  const char* setter;                               // named when set fails
  int32_t (*get)(const char* name);
};

// A setter that reports nothing, as one that reports success.
template <void (*kSet)(int32_t, const char*)>
int32_t Reporting(int32_t value, const char* name) {
  kSet(value, name);
  return HD_OK;
}

constexpr RangedSetting kRangedSettings[] = {
    {"gain", "analog gain", &SettingRequest::gain, HdGetAnaloggainRange, HdSetAnaloggain,
     "HdSetAnaloggain", HdGetAnaloggain},
    {"gamma-selection", "gamma selection", &SettingRequest::gammaSelection, HdGetGammaRange,
     Reporting<HdSetGamma>, "HdSetGamma", HdGetGamma},
    {"contrast", "contrast", &SettingRequest::contrast, HdGetContrastRange,
     Reporting<HdSetContrast>, "HdSetContrast", HdGetContrast},
    {"saturation", "saturation", &SettingRequest::saturation, HdGetSaturationRange,
     Reporting<HdSetSaturation>, "HdSetSaturation", HdGetSaturation},
};

// Checks the value against the camera's range, sets it and reads it back.
int ApplyRanged(std::string_view command, const char* name, const RangedSetting& s, int32_t value) {
  if (int e = CheckAgainstCamera(
          command, s.option, value,
          [&](int32_t* a, int32_t* b, int32_t* c) { return s.range(a, b, c, name); });
      e != kExitOk) {
    return e;
  }
  if (const int32_t rc = s.set(value, name); rc != HD_OK) return FailCall(command, s.setter, rc);
  return Kept(command, s.what, value, s.get(name));
}

int ApplyRoi(std::string_view command, const char* name, const std::array<int32_t, 4>& roi) {
  int32_t width = 0, height = 0;
  if (const int32_t rc = HdGetRawSize(&width, &height, name); rc != HD_OK) {
    return FailCall(command, "HdGetRawSize", rc);
  }
  if (roi[0] >= width || roi[1] >= height) {
    return Fail(command, kExitUsage,
                "--roi: the origin " + std::to_string(roi[0]) + "," + std::to_string(roi[1]) +
                    " lies outside the " + std::to_string(width) + "x" + std::to_string(height) +
                    " frame");
  }
  if (const int32_t rc = HdSetRoi(roi[0], roi[1], roi[2], roi[3], name); rc != HD_OK) {
    return FailCall(command, "HdSetRoi", rc);
  }
  std::array<int32_t, 4> got{};
  if (const int32_t rc = HdGetRoi(&got[0], &got[1], &got[2], &got[3], name); rc != HD_OK) {
    return FailCall(command, "HdGetRoi", rc);
  }
  if (got != roi) {
    Note(command, "region of interest adjusted to " + std::to_string(got[0]) + "," +
                      std::to_string(got[1]) + "," + std::to_string(got[2]) + "," +
                      std::to_string(got[3]) +
                      " (x a multiple of 4, y of 2, width of 4, height of 2, inside the frame)");
  }
  return kExitOk;
}

int ApplyExposure(std::string_view command, const char* name, double milliseconds) {
  float minimum = 0, maximum = 0, step = 0;
  if (const int32_t rc = HdGetExposureRange(&minimum, &maximum, &step, name); rc != HD_OK) {
    return FailCall(command, "HdGetExposureRange", rc);
  }
  // The camera counts tenths; compare at that grain so that the top of the
  // range (a float such as 33.2f) is accepted as written.
  const double tenths = std::round(milliseconds * 10.0);
  if (tenths < std::round(minimum * 10.0) || tenths > std::round(maximum * 10.0)) {
    return Fail(command, kExitUsage,
                "--exposure: " + Milliseconds(milliseconds) + " ms is outside the camera's range " +
                    Milliseconds(minimum) + ".." + Milliseconds(maximum) + " ms");
  }
  // The library truncates milliseconds x 10 in single precision, so 2.3
  // would become 2.2 ms; half a tenth more lands on the tenth the user meant.
  const float sent = static_cast<float>(tenths / 10.0 + 0.005);
  if (const int32_t rc = HdSetExposure(sent, name); rc != HD_OK) {
    return FailCall(command, "HdSetExposure", rc);
  }
  const double got = HdGetExposure(name);
  if (std::fabs(got * 10.0 - tenths) > 0.5) {
    return Fail(command, kExitFailure,
                "the camera did not take exposure " + Milliseconds(tenths / 10.0) +
                    " ms (it reports " + Milliseconds(got) + " ms)");
  }
  return kExitOk;
}

int ApplyStretch(std::string_view command, const char* name, const StretchRequest& stretch) {
  for (int32_t channel = 0; channel < 3; ++channel) {
    const int32_t rc =
        HdSetStretchEx(stretch.low, stretch.high, stretch.automatic ? 1 : 0, channel, name);
    if (rc != HD_OK) {
      return Fail(command, rc == HD_E_ARGUMENT ? kExitUsage : kExitFailure,
                  std::string("HdSetStretchEx for the ") + kChannelNames[channel] +
                      " channel failed: " + ResultText(rc));
    }
  }
  return kExitOk;
}

int ApplyGammaCurves(std::string_view command, const char* name,
                     const std::array<int32_t, 3>& gamma) {
  for (int32_t channel = 0; channel < 3; ++channel) {
    const std::string option = std::string("gamma (") + kChannelNames[channel] + ")";
    if (int e = CheckAgainstCamera(command, option, gamma[channel],
                                   [&](int32_t* a, int32_t* b, int32_t* c) {
                                     return HdGetGammaRangeEx(a, b, c, channel, name);
                                   });
        e != kExitOk) {
      return e;
    }
    HdSetGammaEx(gamma[channel], channel, name);
    if (int e = Kept(command, std::string(kChannelNames[channel]) + " gamma", gamma[channel],
                     HdGetGammaEx(channel, name));
        e != kExitOk) {
      return e;
    }
  }
  return kExitOk;
}

int ApplyChannelGain(std::string_view command, const char* name,
                     const std::array<int32_t, 3>& gains) {
  std::array<int32_t, 3> now{};
  if (const int32_t rc = HdGetChannelGain(&now[0], &now[1], &now[2], name); rc != HD_OK) {
    return FailCall(command, "HdGetChannelGain", rc);
  }
  if (gains[1] != now[1]) {
    return Fail(command, kExitUsage,
                "--channel-gain: the second gain is fixed at " + std::to_string(now[1]) +
                    " by this camera");
  }
  for (size_t i : {size_t{0}, size_t{2}}) {
    if (int e = CheckAgainstCamera(command, "channel-gain", gains[i],
                                   [&](int32_t* a, int32_t* b, int32_t* c) {
                                     return HdGetChannelGainRange(a, b, c, name);
                                   });
        e != kExitOk) {
      return e;
    }
  }
  HdSetChannelGain(gains[0], gains[1], gains[2], name);
  std::array<int32_t, 3> got{};
  (void)HdGetChannelGain(&got[0], &got[1], &got[2], name);
  if (int e = Kept(command, "channel gain 1", gains[0], got[0]); e != kExitOk) return e;
  return Kept(command, "channel gain 3", gains[2], got[2]);
}

}  // namespace

bool SettingRequest::ChangesStoredSettings() const {
  return resolution || roi || exposureMs || gain || autoExposure || flip || whiteBalance ||
         gammaSelection || contrast || saturation || channelGain || aeTarget || imageFormat;
}

std::span<const OptionSpec> SharedSettingOptions() {
  return kShared;
}
std::span<const OptionSpec> StoredOnlySettingOptions() {
  return kStoredOnly;
}
std::span<const std::pair<int32_t, const char*>> FormatExtensions() {
  return kExtensions;
}

std::optional<int32_t> ParseFormats(std::string_view option, std::string_view text,
                                    std::string* error) {
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    const auto bits = ParseInteger(option, text, 0, 0x7FFF, error);
    if (!bits) return std::nullopt;
    if ((*bits & ~kAllFormats) != 0) {
      *error = "--" + std::string(option) + ": " + std::string(text) +
               " has bits other than 2 (tif), 4 (png), 8 (jpg), 16 (bmp)";
      return std::nullopt;
    }
    return static_cast<int32_t>(*bits);
  }
  int32_t bits = 0;
  for (const auto item : SplitList(text)) {
    if (item == "jpg" || item == "jpeg") {
      bits |= HD_FORMAT_JPEG;
    } else if (item == "bmp") {
      bits |= HD_FORMAT_BMP;
    } else if (item == "png") {
      bits |= HD_FORMAT_PNG;
    } else if (item == "tif" || item == "tiff") {
      bits |= HD_FORMAT_TIFF;
    } else {
      *error = "--" + std::string(option) + ": unknown format '" + std::string(item) +
               "' (jpg, bmp, png, tif)";
      return std::nullopt;
    }
  }
  return bits;
}

std::string FormatNames(int32_t bits) {
  std::string names;
  for (const auto& [bit, extension] : kExtensions) {
    if ((bits & bit) == 0) continue;
    if (!names.empty()) names += ",";
    names += extension;
  }
  return names.empty() ? "none" : names;
}

int ReadSettings(const ParsedOptions& o, SettingRequest* r, std::string* error) {
  const auto fail = [&] { return kExitUsage; };
  if (const auto* v = o.Value("resolution")) r->resolution = *v;
  if (const auto* v = o.Value("roi")) {
    const auto values = ParseIntegerList("roi", *v, 4, false, error);
    if (!values) return fail();
    if ((*values)[0] < 0 || (*values)[1] < 0 || (*values)[2] < 1 || (*values)[3] < 1) {
      *error = "--roi: x and y must not be negative, width and height must be positive";
      return fail();
    }
    r->roi = std::array<int32_t, 4>{
        static_cast<int32_t>((*values)[0]), static_cast<int32_t>((*values)[1]),
        static_cast<int32_t>((*values)[2]), static_cast<int32_t>((*values)[3])};
  }
  if (const auto* v = o.Value("exposure")) {
    r->exposureMs = ParseNumber("exposure", *v, error);
    if (!r->exposureMs) return fail();
  }
  if (const auto* v = o.Value("gain")) {
    if (!(r->gain = Narrow<int32_t>(ParseInteger("gain", *v, INT32_MIN, INT32_MAX, error)))) {
      return fail();
    }
  }
  if (const auto* v = o.Value("auto-exposure")) {
    if (!(r->autoExposure = ParseOnOff("auto-exposure", *v, error))) return fail();
  }
  if (const auto* v = o.Value("flip")) {
    if (!(r->flip = Narrow<int32_t>(ParseInteger("flip", *v, 0, 3, error)))) return fail();
  }
  r->whiteBalance = o.Has("white-balance");
  const std::pair<const char*, std::optional<int32_t>*> plain[] = {
      {"gamma-selection", &r->gammaSelection},
      {"contrast", &r->contrast},
      {"saturation", &r->saturation},
      {"ae-target", &r->aeTarget}};
  for (const auto& [option, target] : plain) {
    if (const auto* v = o.Value(option)) {
      if (!(*target = Narrow<int32_t>(ParseInteger(option, *v, INT32_MIN, INT32_MAX, error)))) {
        return fail();
      }
    }
  }
  if (const auto* v = o.Value("channel-gain")) {
    const auto values = ParseIntegerList("channel-gain", *v, 3, false, error);
    if (!values) return fail();
    r->channelGain = std::array<int32_t, 3>{static_cast<int32_t>((*values)[0]),
                                            static_cast<int32_t>((*values)[1]),
                                            static_cast<int32_t>((*values)[2])};
  }
  if (const auto* v = o.Value("image-format")) {
    if (!(r->imageFormat = ParseFormats("image-format", *v, error))) return fail();
  }
  if (const auto* v = o.Value("gamma")) {
    const auto values = ParseIntegerList("gamma", *v, 3, true, error);
    if (!values) return fail();
    r->gamma = std::array<int32_t, 3>{static_cast<int32_t>((*values)[0]),
                                      static_cast<int32_t>((*values)[1]),
                                      static_cast<int32_t>((*values)[2])};
  }
  if (const auto* v = o.Value("stretch")) {
    StretchRequest s;
    if (*v == "auto") {
      s.automatic = true;
    } else if (*v != "off") {
      const auto values = ParseIntegerList("stretch", *v, 2, false, error);
      if (!values) return fail();
      if ((*values)[0] < 0 || (*values)[1] > 255 || (*values)[0] >= (*values)[1]) {
        *error = "--stretch: the limits must satisfy 0 <= LOW < HIGH <= 255";
        return fail();
      }
      s.low = static_cast<int32_t>((*values)[0]);
      s.high = static_cast<int32_t>((*values)[1]);
    }
    r->stretch = s;
  }
  if (r->autoExposure.value_or(false) && (r->exposureMs || r->gain)) {
    *error = "--exposure and --gain are the camera's to choose with --auto-exposure on";
    return fail();
  }
  return kExitOk;
}

std::optional<int32_t> ResolveResolution(const char* name, std::string_view text,
                                         std::string* error) {
  const int32_t count = HdGetResolutionCount(name);
  std::string table;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) table += ", ";
    table += std::to_string(i) + " " + std::to_string(HdGetResWidth(i, name)) + "x" +
             std::to_string(HdGetResHeight(i, name));
  }
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) {
    const auto index = ParseInteger("resolution", text, INT32_MIN, INT32_MAX, error);
    if (!index) return std::nullopt;
    if (*index < 0 || *index >= count) {
      *error =
          "--resolution: no resolution " + std::string(text) + " (the camera has " + table + ")";
      return std::nullopt;
    }
    return static_cast<int32_t>(*index);
  }
  const auto width = ParseInteger("resolution", text.substr(0, x), 1, 65535, error);
  if (!width) return std::nullopt;
  const auto height = ParseInteger("resolution", text.substr(x + 1), 1, 65535, error);
  if (!height) return std::nullopt;
  for (int32_t i = 0; i < count; ++i) {
    if (HdGetResWidth(i, name) == *width && HdGetResHeight(i, name) == *height) return i;
  }
  *error = "--resolution: the camera has no " + std::string(text) + " mode (it has " + table + ")";
  return std::nullopt;
}

int ApplySettings(std::string_view command, const char* name, const SettingRequest& r) {
  std::string error;
  // A resolution change switches the region of interest off, so it comes
  // first; switching auto exposure off adopts the device's exposure and
  // gain, so it comes before them.
  if (r.resolution) {
    const auto index = ResolveResolution(name, *r.resolution, &error);
    if (!index) return Fail(command, kExitUsage, error);
    if (const int32_t rc = HdSetResolution(*index, name); rc != HD_OK) {
      return FailCall(command, "HdSetResolution", rc);
    }
  }
  if (r.roi) {
    if (int e = ApplyRoi(command, name, *r.roi); e != kExitOk) return e;
  }
  if (r.autoExposure) {
    HdSetAutoExposure(*r.autoExposure ? 1 : 0, name);
    uint8_t on = 0;
    if (const int32_t rc = HdGetAutoExposure(&on, name); rc != HD_OK) {
      return FailCall(command, "HdGetAutoExposure", rc);
    }
    if (int e = Kept(command, "auto exposure", *r.autoExposure ? 1 : 0, on); e != kExitOk) {
      return e;
    }
  } else if (r.exposureMs || r.gain) {
    uint8_t on = 0;
    if (HdGetAutoExposure(&on, name) == HD_OK && on != 0) {
      Note(command, "auto exposure is on; the camera may change exposure and gain again");
    }
  }
  if (r.exposureMs) {
    if (int e = ApplyExposure(command, name, *r.exposureMs); e != kExitOk) return e;
  }
  for (const RangedSetting& s : kRangedSettings) {
    if (const std::optional<int32_t>& value = r.*s.value) {
      if (int e = ApplyRanged(command, name, s, *value); e != kExitOk) return e;
    }
  }
  if (r.gamma) {
    if (int e = ApplyGammaCurves(command, name, *r.gamma); e != kExitOk) return e;
  }
  if (r.stretch) {
    if (int e = ApplyStretch(command, name, *r.stretch); e != kExitOk) return e;
  }
  if (r.flip) {
    HdSetFlip(*r.flip, name);
    if (int e = Kept(command, "flip", *r.flip, HdGetFlip(name)); e != kExitOk) return e;
  }
  if (r.channelGain) {
    if (int e = ApplyChannelGain(command, name, *r.channelGain); e != kExitOk) return e;
  }
  if (r.aeTarget) {
    // This camera reports no target range (-4); its setter takes 0..15.
    int32_t minimum = 0, maximum = 15, step = 1;
    (void)HdGetAETargetRange(&minimum, &maximum, &step, name);
    if (*r.aeTarget < minimum || *r.aeTarget > maximum) {
      return Fail(
          command, kExitUsage,
          "--ae-target: " + std::to_string(*r.aeTarget) + " is outside " + Range(minimum, maximum));
    }
    HdSetAETarget(*r.aeTarget, name);
    if (int e = Kept(command, "auto-exposure target", *r.aeTarget, HdGetAETarget(name));
        e != kExitOk) {
      return e;
    }
  }
  if (r.imageFormat) {
    HdSetImageFormat(*r.imageFormat, name);
    int32_t bits = 0;
    (void)HdGetImageFormat(&bits, name);
    if (int e = Kept(command, "image format", *r.imageFormat, bits); e != kExitOk) return e;
  }
  if (r.whiteBalance) {
    if (const int32_t rc = HdCalcWhiteBalance(0, 0, name); rc != HD_OK) {
      return FailCall(command, "HdCalcWhiteBalance", rc);
    }
    int32_t g1 = 0, g2 = 0, g3 = 0;
    if (HdGetChannelGain(&g1, &g2, &g3, name) == HD_OK) {
      Note(command, "white balance: channel gains now " + std::to_string(g1) + ", " +
                        std::to_string(g2) + ", " + std::to_string(g3));
    }
  }
  return kExitOk;
}

}  // namespace lvcam
