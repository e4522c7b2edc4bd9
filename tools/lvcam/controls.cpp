#include "controls.h"

#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

#include "session.h"
#include "settings.h"

namespace lvcam {
namespace {

enum class Type { kInteger, kNumber, kBoolean, kMenu, kFlags };

// Doubles serve both kinds of numeric control, since they hold every 32-bit integer exactly.
struct Range {
  double minimum = 0, maximum = 0, step = 1;
};

// The camera's power-on values, which HdSetDefaultConfiguration restores
// (the software settings: what the library starts with).
struct Control {
  const char* key;
  const char* label;
  Type type;
  const char* unit;  // "" for none
  Keeping keeping;
  const char* option;  // the command-line option that sets it too
  Json byDefault;
  std::function<std::optional<Range>(const char*)> range;        // numbers
  std::function<std::vector<std::string>(const char*)> options;  // menus and flags
  std::function<Json(const char*, uint32_t)> get;
  // Applies a checked value; false with the camera's refusal in `error`.
  std::function<bool(const char*, const Json&, ControlError*)> set;
};

// Adapts a library query to a row's `range`. A failing query gives no range, which Describe shows
// as nulls and SetControl answers with a refusal. A step of 0 or less becomes 1, so that a step is
// usable as a divisor.
template <class Query>
std::function<std::optional<Range>(const char*)> IntRange(Query query) {
  return [query](const char* name) -> std::optional<Range> {
    int32_t minimum = 0, maximum = 0, step = 0;
    if (query(&minimum, &maximum, &step, name) != HD_OK) return std::nullopt;
    return Range{static_cast<double>(minimum), static_cast<double>(maximum),
                 static_cast<double>(step > 0 ? step : 1)};
  };
}

std::function<std::optional<Range>(const char*)> Fixed(double minimum, double maximum) {
  return [=](const char*) { return Range{minimum, maximum, 1}; };
}

// For a value that passed the checks but was not taken. Returns false so that a setter can end
// with it in one statement; BadValue is its counterpart for the caller's own mistakes.
bool Refused(ControlError* error, std::string message) {
  error->status = 500;
  error->message = std::move(message);
  return false;
}

// Sets through `apply` (the Hd setters' order: value, name) and reads back
// through `read`.
template <class Apply, class Read>
auto IntSetter(const char* key, Apply apply, Read read) {
  // `key` is only the wording for the error message, not the row's key. It is captured as a
  // pointer and the table lives as long as the program, so it has to be a string literal.
  return [key, apply, read](const char* name, const Json& value, ControlError* error) {
    const int32_t wanted = value.get<int32_t>();
    // The setter's own result is not looked at; what counts is the value read back. Asked for 30
    // and reporting 25, the camera has refused, and the message names both numbers.
    apply(wanted, name);
    const int32_t got = read(name);
    if (got == wanted) return true;
    return Refused(error, std::string("the camera did not take ") + key + " " +
                              std::to_string(wanted) + " (it reports " + std::to_string(got) + ")");
  };
}

// A query that fails reads as off. A setter that wanted "on" then reports a refusal.
bool FlagOf(int32_t (*query)(uint8_t*, const char*), const char* name) {
  uint8_t on = 0;
  return query(&on, name) == HD_OK && on != 0;
}

// The index follows the library's argument order: 0 red, 1 green, 2 blue. The gamma and histogram
// channels count the other way round, with blue at 0. A gain the library does not fill in shows as
// -1.
int32_t ChannelGain(const char* name, int index) {
  int32_t g[3] = {-1, -1, -1};
  (void)HdGetChannelGain(&g[0], &g[1], &g[2], name);
  return g[index];
}

// Gives all three channels the same limits. StretchOf depends on this, since it reads channel 0
// and lets it stand for the others.
void SetStretch(const char* name, int32_t low, int32_t high, bool automatic) {
  for (int32_t channel = 0; channel < 3; ++channel) {
    (void)HdSetStretchEx(low, high, automatic ? 1 : 0, channel, name);
  }
}

struct Stretch {
  int32_t low = 0, high = 255;
  bool automatic = false;
};
// The library takes both limits and the automatic flag in one call, so each stretch setter reads
// all three here, changes its own and writes the rest back.
Stretch StretchOf(const char* name) {
  Stretch s;
  uint8_t automatic = 0;
  (void)HdGetStretchEx(&s.low, &s.high, &automatic, 0, name);
  s.automatic = automatic != 0;
  return s;
}

// The position in this list is the library's resolution index, which the "resolution" row uses in
// both directions, so no entry may be left out or moved.
std::vector<std::string> ResolutionOptions(const char* name) {
  std::vector<std::string> options;
  const int32_t count = HdGetResolutionCount(name);
  // A negative count, cast to `size_t`, would ask for an enormous reservation; the loop below
  // simply does not run for it.
  options.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (int32_t i = 0; i < count; ++i) {
    options.push_back(std::to_string(HdGetResWidth(i, name)) + "x" +
                      std::to_string(HdGetResHeight(i, name)));
  }
  return options;
}

// Unlike the resolutions, positions here mean nothing: entries that cannot be read are skipped,
// and a fourcc listed more than once appears once. The format is therefore looked up by its text,
// not by index.
std::vector<std::string> FormatOptions(const char* name) {
  std::vector<std::string> options;
  const int32_t count = LvGetFormatCount(name);
  for (int32_t i = 0; i < count; ++i) {
    LvStreamFormat f{};
    if (LvGetFormat(i, &f, name) != HD_OK) continue;
    const std::string option = FourccName(f.fourcc);
    bool known = false;
    for (const auto& o : options) known = known || o == option;
    if (!known) options.push_back(option);
  }
  return options;
}

std::vector<std::string> ImageFormatOptions(const char*) {
  std::vector<std::string> options;
  for (const auto& [bit, extension] : FormatExtensions()) options.emplace_back(extension);
  return options;
}

// The position is the mode number passed to HdSetFlip and compared with HdGetFlip, so the order is
// part of the meaning.
const std::vector<std::string> kFlipOptions = {"normal", "mirrored", "upside down",
                                               "mirrored and upside down"};

std::vector<Control> MakeControls() {
  std::vector<Control> c;
  c.push_back({"resolution", "resolution", Type::kMenu, "", Keeping::kSets, "--resolution", 0,
               nullptr, ResolutionOptions,
               [](const char* name, uint32_t) -> Json {
                 const auto options = ResolutionOptions(name);
                 const int32_t index = HdGetResolution(name);
                 if (index < 0 || static_cast<size_t>(index) >= options.size()) return nullptr;
                 return options[static_cast<size_t>(index)];
               },
               [](const char* name, const Json& value, ControlError* error) {
                 const auto options = ResolutionOptions(name);
                 for (size_t i = 0; i < options.size(); ++i) {
                   if (options[i] != value.get<std::string>()) continue;
                   const int32_t rc = HdSetResolution(static_cast<int32_t>(i), name);
                   if (rc == HD_OK) return true;
                   return Refused(error, "HdSetResolution failed: " + ResultText(rc));
                 }
                 return Refused(error, "no such resolution");
               }});
  c.push_back({"stream_format", "stream format", Type::kMenu, "", Keeping::kRun, "--stream-format",
               nullptr, nullptr, FormatOptions,
               [](const char* name, uint32_t streaming) -> Json {
                 // The running stream's, or the one the next stream takes.
                 uint32_t fourcc = 0;
                 if (LvGetStreamInUse(&fourcc, nullptr, name) != HD_OK) fourcc = streaming;
                 if (fourcc == 0) return nullptr;
                 return FourccName(fourcc);
               },
               [](const char* name, const Json& value, ControlError* error) {
                 std::string problem;
                 const uint32_t fourcc =
                     ParseStreamFormat("stream-format", value.get<std::string>(), &problem);
                 const int32_t rc = LvSetStreamFormat(fourcc, 0, name);
                 if (rc != HD_OK) {
                   return Refused(error, "LvSetStreamFormat failed: " + ResultText(rc));
                 }
                 // A running stream takes the format when it is rebuilt.
                 if (HdDeviceState(name) == 1) {
                   const int32_t again = HdSetResolution(HdGetResolution(name), name);
                   if (again != HD_OK) {
                     return Refused(error, "HdSetResolution failed: " + ResultText(again));
                   }
                 }
                 return true;
               }});
  c.push_back({"exposure", "exposure", Type::kNumber, "ms", Keeping::kSets, "--exposure", 2.0,
               [](const char* name) -> std::optional<Range> {
                 float minimum = 0, maximum = 0, step = 0;
                 if (HdGetExposureRange(&minimum, &maximum, &step, name) != HD_OK) return {};
                 // In tenths, as the camera counts: 33.2f is 33.2.
                 return Range{ExposureTenths(minimum) / 10.0, ExposureTenths(maximum) / 10.0,
                              ExposureTenths(step) / 10.0};
               },
               nullptr,
               [](const char* name, uint32_t) -> Json {
                 return ExposureTenths(HdGetExposure(name)) / 10.0;
               },
               [](const char* name, const Json& value, ControlError* error) {
                 const double tenths = ExposureTenths(value.get<double>());
                 (void)SetExposureTenths(tenths, name);
                 const double got = HdGetExposure(name);
                 if (std::fabs(got * 10.0 - tenths) <= 0.5) return true;
                 char text[96];
                 std::snprintf(text, sizeof text,
                               "the camera did not take exposure %.1f ms (it reports %.1f ms)",
                               tenths / 10.0, got);
                 return Refused(error, text);
               }});
  c.push_back(
      {"gain", "analog gain", Type::kInteger, "", Keeping::kSets, "--gain", 20,
       IntRange(HdGetAnaloggainRange), nullptr,
       [](const char* name, uint32_t) -> Json { return HdGetAnaloggain(name); },
       IntSetter(
           "analog gain", [](int32_t v, const char* name) { (void)HdSetAnaloggain(v, name); },
           HdGetAnaloggain)});
  c.push_back({"auto_exposure", "auto exposure", Type::kBoolean, "", Keeping::kSets,
               "--auto-exposure", false, nullptr, nullptr,
               [](const char* name, uint32_t) -> Json { return FlagOf(HdGetAutoExposure, name); },
               [](const char* name, const Json& value, ControlError* error) {
                 HdSetAutoExposure(value.get<bool>() ? 1 : 0, name);
                 if (FlagOf(HdGetAutoExposure, name) == value.get<bool>()) return true;
                 return Refused(error, "the camera did not take auto exposure");
               }});
  c.push_back({"ae_target", "auto-exposure target", Type::kInteger, "", Keeping::kSets,
               "--ae-target", 12,
               [](const char* name) -> std::optional<Range> {
                 // This camera reports no range (-4); its setter takes 0..15.
                 int32_t minimum = 0, maximum = 15, step = 1;
                 (void)HdGetAETargetRange(&minimum, &maximum, &step, name);
                 return Range{static_cast<double>(minimum), static_cast<double>(maximum),
                              static_cast<double>(step > 0 ? step : 1)};
               },
               nullptr, [](const char* name, uint32_t) -> Json { return HdGetAETarget(name); },
               IntSetter("auto-exposure target", HdSetAETarget, HdGetAETarget)});
  c.push_back({"gamma_selection", "camera gamma curve", Type::kInteger, "", Keeping::kSets,
               "--gamma-selection", 1, IntRange(HdGetGammaRange), nullptr,
               [](const char* name, uint32_t) -> Json { return HdGetGamma(name); },
               IntSetter("gamma selection", HdSetGamma, HdGetGamma)});
  c.push_back({"contrast", "contrast", Type::kInteger, "", Keeping::kSets, "--contrast", 8,
               IntRange(HdGetContrastRange), nullptr,
               [](const char* name, uint32_t) -> Json { return HdGetContrast(name); },
               IntSetter("contrast", HdSetContrast, HdGetContrast)});
  c.push_back({"saturation", "saturation", Type::kInteger, "", Keeping::kSets, "--saturation", 6,
               IntRange(HdGetSaturationRange), nullptr,
               [](const char* name, uint32_t) -> Json { return HdGetSaturation(name); },
               IntSetter("saturation", HdSetSaturation, HdGetSaturation)});
  c.push_back({"red_gain", "red gain", Type::kInteger, "", Keeping::kSets, "--channel-gain", 50,
               IntRange(HdGetChannelGainRange), nullptr,
               [](const char* name, uint32_t) -> Json { return ChannelGain(name, 0); },
               IntSetter(
                   "red gain",
                   [](int32_t v, const char* name) {
                     HdSetChannelGain(v, ChannelGain(name, 1), ChannelGain(name, 2), name);
                   },
                   [](const char* name) { return ChannelGain(name, 0); })});
  c.push_back({"blue_gain", "blue gain", Type::kInteger, "", Keeping::kSets, "--channel-gain", 50,
               IntRange(HdGetChannelGainRange), nullptr,
               [](const char* name, uint32_t) -> Json { return ChannelGain(name, 2); },
               IntSetter(
                   "blue gain",
                   [](int32_t v, const char* name) {
                     HdSetChannelGain(ChannelGain(name, 0), ChannelGain(name, 1), v, name);
                   },
                   [](const char* name) { return ChannelGain(name, 2); })});
  c.push_back({"monochrome", "monochrome", Type::kBoolean, "", Keeping::kCamera, "--monochrome",
               false, nullptr, nullptr,
               [](const char* name, uint32_t) -> Json { return FlagOf(HdGetMonochrome, name); },
               [](const char* name, const Json& value, ControlError* error) {
                 HdSetMonochrome(value.get<bool>() ? 1 : 0, name);
                 if (FlagOf(HdGetMonochrome, name) == value.get<bool>()) return true;
                 return Refused(error, "the camera did not take monochrome");
               }});
  static const char* const kGammaKeys[3] = {"gamma_blue", "gamma_green", "gamma_red"};
  static const char* const kGammaLabels[3] = {"gamma blue", "gamma green", "gamma red"};
  for (int32_t channel = 0; channel < 3; ++channel) {
    c.push_back(
        {kGammaKeys[channel], kGammaLabels[channel], Type::kInteger, "%", Keeping::kRun, "--gamma",
         100,
         [channel](const char* name) -> std::optional<Range> {
           int32_t minimum = 0, maximum = 0, step = 0;
           if (HdGetGammaRangeEx(&minimum, &maximum, &step, channel, name) != HD_OK) return {};
           return Range{static_cast<double>(minimum), static_cast<double>(maximum),
                        static_cast<double>(step > 0 ? step : 1)};
         },
         nullptr,
         [channel](const char* name, uint32_t) -> Json { return HdGetGammaEx(channel, name); },
         [channel](const char* name, const Json& value, ControlError* error) {
           HdSetGammaEx(value.get<int32_t>(), channel, name);
           if (HdGetGammaEx(channel, name) == value.get<int32_t>()) return true;
           return Refused(error, "the library did not take the gamma curve");
         }});
  }
  c.push_back({"stretch_automatic", "automatic stretch", Type::kBoolean, "", Keeping::kRun,
               "--stretch", false, nullptr, nullptr,
               [](const char* name, uint32_t) -> Json { return StretchOf(name).automatic; },
               [](const char* name, const Json& value, ControlError*) {
                 const Stretch s = StretchOf(name);
                 SetStretch(name, s.low, s.high, value.get<bool>());
                 return true;
               }});
  c.push_back({"stretch_low", "stretch from", Type::kInteger, "", Keeping::kRun, "--stretch", 0,
               Fixed(0, 254), nullptr,
               [](const char* name, uint32_t) -> Json { return StretchOf(name).low; },
               [](const char* name, const Json& value, ControlError* error) {
                 const Stretch s = StretchOf(name);
                 if (value.get<int32_t>() >= s.high) {
                   error->status = 400;
                   error->message =
                       "stretch_low must stay below stretch_high (" + std::to_string(s.high) + ")";
                   return false;
                 }
                 SetStretch(name, value.get<int32_t>(), s.high, s.automatic);
                 return true;
               }});
  c.push_back({"stretch_high", "stretch to", Type::kInteger, "", Keeping::kRun, "--stretch", 255,
               Fixed(1, 255), nullptr,
               [](const char* name, uint32_t) -> Json { return StretchOf(name).high; },
               [](const char* name, const Json& value, ControlError* error) {
                 const Stretch s = StretchOf(name);
                 if (value.get<int32_t>() <= s.low) {
                   error->status = 400;
                   error->message =
                       "stretch_high must stay above stretch_low (" + std::to_string(s.low) + ")";
                   return false;
                 }
                 SetStretch(name, s.low, value.get<int32_t>(), s.automatic);
                 return true;
               }});
  c.push_back(
      {"flip", "flip", Type::kMenu, "", Keeping::kSets, "--flip", "normal", nullptr,
       [](const char*) { return kFlipOptions; },
       [](const char* name, uint32_t) -> Json { return FlipWords(PictureFlip(HdGetFlip(name))); },
       [](const char* name, const Json& value, ControlError* error) {
         for (size_t flip = 0; flip < kFlipOptions.size(); ++flip) {
           if (kFlipOptions[flip] != value.get<std::string>()) continue;
           const int32_t mode = StoredFlip(static_cast<int32_t>(flip));
           HdSetFlip(mode, name);
           if (HdGetFlip(name) == mode) return true;
         }
         return Refused(error, "the library did not take the flip");
       }});
  c.push_back({"image_format", "still formats", Type::kFlags, "", Keeping::kSets, "--image-format",
               Json::array({"jpg"}), nullptr, ImageFormatOptions,
               [](const char* name, uint32_t) -> Json {
                 int32_t bits = 0;
                 (void)HdGetImageFormat(&bits, name);
                 Json names = Json::array();
                 for (const auto& [bit, extension] : FormatExtensions()) {
                   if ((bits & bit) != 0) names.push_back(extension);
                 }
                 return names;
               },
               [](const char* name, const Json& value, ControlError* error) {
                 int32_t wanted = 0;
                 for (const Json& item : value) {
                   for (const auto& [bit, extension] : FormatExtensions()) {
                     if (item == extension) wanted |= bit;
                   }
                 }
                 HdSetImageFormat(wanted, name);
                 int32_t got = 0;
                 (void)HdGetImageFormat(&got, name);
                 if (got == wanted) return true;
                 return Refused(error, "the camera did not take the still formats " +
                                           FormatNames(wanted) + " (it reports " +
                                           FormatNames(got) + ")");
               }});
  return c;
}

// Built at the first call and kept for the rest of the run. It holds no camera state, so one table
// serves any device name.
const std::vector<Control>& Controls() {
  static const std::vector<Control> controls = MakeControls();
  return controls;
}

const Control* Find(std::string_view key) {
  for (const Control& c : Controls()) {
    if (key == c.key) return &c;
  }
  return nullptr;
}

const Control& Get(std::string_view key) {
  const Control* control = Find(key);
  if (control == nullptr) throw std::invalid_argument("no control '" + std::string(key) + "'");
  return *control;
}

const char* TypeName(Type type) {
  switch (type) {
    case Type::kInteger:
      return "integer";
    case Type::kNumber:
      return "number";
    case Type::kBoolean:
      return "boolean";
    case Type::kMenu:
      return "menu";
    case Type::kFlags:
      return "flags";
  }
  return "integer";
}

// Every description has the same keys, with null where something does not apply, so a reader need
// not test whether a key exists. Only "options" is left out for controls that are not menus.
Json Describe(const Control& control, const char* name, uint32_t streamFourcc) {
  Json j;
  j["label"] = control.label;
  j["type"] = TypeName(control.type);
  j["value"] = control.get(name, streamFourcc);
  j["min"] = nullptr;
  j["max"] = nullptr;
  j["step"] = nullptr;
  if (control.range) {
    // Two ways to end up with nulls: the row has no range function, as with booleans and menus, or
    // the camera did not report a range just now.
    if (const auto r = control.range(name)) {
      if (control.type == Type::kNumber) {
        j["min"] = r->minimum;
        j["max"] = r->maximum;
        j["step"] = r->step;
      } else {
        // Converted to integers so that the JSON says 20 and not 20.0 for a whole-number control.
        j["min"] = static_cast<int64_t>(r->minimum);
        j["max"] = static_cast<int64_t>(r->maximum);
        j["step"] = static_cast<int64_t>(r->step);
      }
    }
  }
  j["default"] = control.byDefault;
  // A menu's default given as a number is the index of its option.
  if (control.options && control.byDefault.is_number_integer()) {
    const auto options = control.options(name);
    // An index beyond the list, for instance when the camera lists no resolutions, gives null.
    // Integer controls have numeric defaults too but no options, so theirs stay numbers.
    const auto index = control.byDefault.get<size_t>();
    j["default"] = index < options.size() ? Json(options[index]) : Json(nullptr);
  }
  j["unit"] = *control.unit != '\0' ? Json(control.unit) : Json(nullptr);
  if (control.options) j["options"] = control.options(name);
  return j;
}

// For a request that is itself wrong, found before the camera is asked to change anything.
bool BadValue(ControlError* error, std::string message) {
  error->status = 400;
  error->message = std::move(message);
  return false;
}

// Writes 33.2 as "33.2" and 20 as "20", without trailing zeros, for the messages.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Listed(const std::vector<std::string>& options) {
  std::string text;
  for (const auto& o : options) text += (text.empty() ? "" : ", ") + o;
  return text;
}

bool Offered(const std::vector<std::string>& options, const Json& value) {
  return std::find(options.begin(), options.end(), value) != options.end();
}

}  // namespace

// An indent of -1 gives one line. Text that is not valid UTF-8, which a device name or message
// could contain, is replaced instead of making the dump throw.
std::string DumpJson(const Json& json, int indent) {
  return json.dump(indent, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The mask keeps the low 16 bits, so a negative id still gives four digits: 5 becomes "0005" and
// -1 becomes "ffff".
std::string HexId(int32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(id) & 0xFFFF);
  return text;
}

// Queries the library several times for each control, so it has to run wherever library calls are
// allowed; in the server that is the camera loop.
Json DescribeControls(const char* name, uint32_t streamFourcc) {
  Json all = Json::object();
  for (const Control& control : Controls()) {
    all[control.key] = Describe(control, name, streamFourcc);
  }
  return all;
}

Json DescribeControl(const char* name, std::string_view key, uint32_t streamFourcc) {
  return Describe(Get(key), name, streamFourcc);
}

std::vector<std::string> ControlKeys() {
  std::vector<std::string> keys;
  for (const Control& control : Controls()) keys.emplace_back(control.key);
  return keys;
}

std::vector<ControlShape> ControlShapes() {
  std::vector<ControlShape> shapes;
  for (const Control& control : Controls()) {
    // A menu's default given as an index names an option of the camera's.
    const bool index = control.options && control.byDefault.is_number_integer();
    shapes.push_back({control.key, control.label, TypeName(control.type), control.unit,
                      index ? Json(nullptr) : control.byDefault});
  }
  return shapes;
}

bool IsControl(std::string_view key) {
  return Find(key) != nullptr;
}

std::string UnknownControl(std::string_view key) {
  // The names info --json used before each control had one name.
  static constexpr std::pair<std::string_view, std::string_view> kRenamed[] = {
      {"analog_gain", "gain"}, {"format", "stream_format"}};
  for (const auto& [before, now] : kRenamed) {
    if (key == before) {
      return "no control '" + std::string(key) + "' (it is called " + std::string(now) + ")";
    }
  }
  return "no control '" + std::string(key) + "' (the controls: " + Listed(ControlKeys()) + ")";
}

Keeping ControlKeeping(std::string_view key) {
  return Get(key).keeping;
}

std::string ControlOption(std::string_view key) {
  return Get(key).option;
}

Json ControlValueFromText(std::string_view key, std::string_view text) {
  const Control& control = Get(key);
  switch (control.type) {
    case Type::kBoolean:
      // The words --monochrome and --auto-exposure take, and JSON's.
      if (text == "on" || text == "true" || text == "yes" || text == "1") return true;
      if (text == "off" || text == "false" || text == "no" || text == "0") return false;
      break;
    case Type::kInteger:
    case Type::kNumber: {
      // JSON's grammar for numbers: what the web view would send.
      Json number = Json::parse(text, nullptr, false);
      if (number.is_number()) return number;
      break;
    }
    case Type::kFlags: {
      Json items = Json::array();
      if (text == "none") return items;
      for (const auto item : SplitList(text)) items.push_back(std::string(item));
      return items;
    }
    case Type::kMenu:
      break;
  }
  return std::string(text);
}

std::string ControlText(const Json& value) {
  if (value.is_null()) return "-";
  if (value.is_boolean()) return value.get<bool>() ? "on" : "off";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_float()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value.get<double>());
    return text;
  }
  if (value.is_array()) {
    std::string text;
    for (const Json& item : value) text += (text.empty() ? "" : ",") + ControlText(item);
    return text.empty() ? "none" : text;
  }
  return value.dump();
}

std::optional<Assignment> ParseAssignment(std::string_view text, std::string* error) {
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    *error = "'" + std::string(text) + "' is not NAME=VALUE (such as gain=40)";
    return std::nullopt;
  }
  const std::string_view key = text.substr(0, equals);
  if (!IsControl(key)) {
    *error = UnknownControl(key);
    return std::nullopt;
  }
  return Assignment{std::string(key), ControlValueFromText(key, text.substr(equals + 1))};
}

bool CheckControl(const char* name, std::string_view key, const Json& value, ControlError* error) {
  const Control* control = Find(key);
  if (control == nullptr) {
    error->status = 404;
    error->message = UnknownControl(key);
    return false;
  }
  const std::string k(key);
  switch (control->type) {
    case Type::kBoolean:
      if (!value.is_boolean()) return BadValue(error, k + ": the value must be true or false");
      break;
    case Type::kMenu: {
      if (!value.is_string()) return BadValue(error, k + ": the value must be a text");
      const auto options = control->options(name);
      if (!Offered(options, value)) {
        return BadValue(error, k + ": '" + value.get<std::string>() + "' is not offered (" +
                                   Listed(options) + ")");
      }
      break;
    }
    case Type::kFlags: {
      if (!value.is_array()) return BadValue(error, k + ": the value must be a list of texts");
      const auto options = control->options(name);
      for (const Json& item : value) {
        if (!item.is_string()) return BadValue(error, k + ": the value must be a list of texts");
        if (!Offered(options, item)) {
          return BadValue(error, k + ": '" + item.get<std::string>() + "' is not offered (" +
                                     Listed(options) + ")");
        }
      }
      break;
    }
    case Type::kInteger:
    case Type::kNumber: {
      const bool integer = control->type == Type::kInteger;
      if (integer ? !value.is_number_integer() : !value.is_number()) {
        return BadValue(error, k + (integer ? ": the value must be a whole number"
                                            : ": the value must be a number"));
      }
      const double v = value.get<double>();
      const auto range = control->range(name);
      if (!range) return BadValue(error, k + ": the camera reports no range for it");
      // Numbers are compared in the camera's tenths.
      const double grain = integer ? 1.0 : 10.0;
      if (!std::isfinite(v) || std::round(v * grain) < std::round(range->minimum * grain) ||
          std::round(v * grain) > std::round(range->maximum * grain)) {
        return BadValue(error, k + ": " + Number(v) + " is outside the camera's range " +
                                   Number(range->minimum) + ".." + Number(range->maximum));
      }
      if (integer && range->step > 1 && std::fmod(v - range->minimum, range->step) != 0.0) {
        return BadValue(error, k + ": " + Number(v) + " is not a step of " + Number(range->step));
      }
      break;
    }
  }
  return true;
}

bool SetControl(const char* name, std::string_view key, const Json& value, ControlError* error) {
  if (!CheckControl(name, key, value, error)) return false;
  return Get(key).set(name, value, error);
}

}  // namespace lvcam
