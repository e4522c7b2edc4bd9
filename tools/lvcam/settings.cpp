/*
 * Turns the text of camera options into typed values, then brings a camera to them and checks that
 * it took them. AddSettingOptions collects raw text, ReadSettings parses it into a SettingRequest
 * with no camera at hand, and ApplySettings later sends the request to the named camera in a fixed
 * order. ChooseStreamFormat takes the stream format and frame rate from the same request, but
 * matches them against the camera's own list in a separate call. The parsers and ReadSettings fill
 * *error and leave printing to the caller, while the applying functions print through Fail and
 * return an exit code.
 */
#include "settings.h"

#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "session.h"

namespace lvcam {
namespace {

// The order here is the order FormatNames writes, whatever order the user typed. FormatExtensions
// hands out the same table.
constexpr std::pair<int32_t, const char*> kExtensions[] = {{HD_FORMAT_JPEG, "jpg"},
                                                           {HD_FORMAT_BMP, "bmp"},
                                                           {HD_FORMAT_PNG, "png"},
                                                           {HD_FORMAT_TIFF, "tif"}};

// The mask ParseFormats holds a typed number against. With the bit values its message names (2, 4,
// 8, 16) this is 30.
constexpr int32_t kAllFormats = HD_FORMAT_JPEG | HD_FORMAT_BMP | HD_FORMAT_PNG | HD_FORMAT_TIFF;

// Indexed by the channel number the library's per-channel calls take, so channel 0 is blue.
// --gamma lists its values in this order too; --channel-gain does not, it starts with red.
const char* const kChannelNames[3] = {"blue", "green", "red"};

// Passes an empty value through, so a failed parse stays a failure. The cast checks nothing: the
// caller must already have limited the number to what T holds, as ReadSettings does by giving
// ParseInteger the int32_t limits.
template <class T>
std::optional<T> Narrow(std::optional<int64_t> v) {
  if (!v) return std::nullopt;
  return static_cast<T>(*v);
}

std::string Range(int32_t minimum, int32_t maximum) {
  return std::to_string(minimum) + ".." + std::to_string(maximum);
}

// One decimal, because exposures are compared and set in tenths of a millisecond.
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
  // The query needs a place for the step, but only the two ends are compared. Whether the camera
  // took a value between steps shows later, when it is read back.
  int32_t minimum = 0, maximum = 0, step = 0;
  const int32_t rc = query(&minimum, &maximum, &step);
  // A setting this camera does not have counts as a wrong use of the option; any other failed
  // query is a failure of the run.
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

// Compares what was asked with what the camera reports afterwards. Several setters return nothing,
// so this read-back is how a refused value is noticed. Switches are passed as 0 or 1, which is
// also how the message shows them.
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
  // A pointer to the request's field, so one loop in ApplyEach can serve every row: it reads
  // r.*s.value and skips the row when that is empty.
  std::optional<int32_t> SettingRequest::*value;
  int32_t (*range)(int32_t* minimum, int32_t* maximum, int32_t* step, const char* name);
  int32_t (*set)(int32_t value, const char* name);  // HD_OK or the failure
  const char* setter;                               // named when set fails
  // Returns the value itself and no result code, so a failed read can show only as a mismatch in
  // Kept.
  int32_t (*get)(const char* name);
};

// A setter that reports nothing, as one that reports success.
template <void (*kSet)(int32_t, const char*)>
int32_t Reporting(int32_t value, const char* name) {
  // The setter is a template argument so that each instance is a plain function whose address fits
  // RangedSetting::set. The HD_OK that follows says nothing about the camera; ApplyRanged depends
  // on the read-back for that.
  kSet(value, name);
  return HD_OK;
}

// ApplyEach walks the rows in this order, after auto exposure and exposure time are done. A new
// row is enough to have a setting checked, set and read back, but ReadSettings must still fill its
// field.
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

// Needs the final resolution in place, since the origin is held against the current frame size.
// Only the origin is refused here: on a 1280x720 frame x = 1280 fails and x = 1279 goes on to the
// library. ReadSettings has already turned away negative origins and empty sizes.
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
  // A region moved to the camera's grid is a note and not an error, unlike the settings that go
  // through Kept. An x of 10 is no multiple of 4, for example, so the user is told which region is
  // really in use.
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
  // Compared in tenths, so that the top of the range (a float such as
  // 33.2f) is accepted as written.
  const double tenths = ExposureTenths(milliseconds);
  // Both ends are rounded like the value. With a top of 33.2 (332 tenths), 33.24 becomes 332 and
  // is accepted as 33.2, while 33.25 becomes 333 and is refused.
  if (tenths < ExposureTenths(minimum) || tenths > ExposureTenths(maximum)) {
    char given[32];
    std::snprintf(given, sizeof given, "%g", milliseconds);
    return Fail(command, kExitUsage,
                std::string("--exposure: ") + given + " ms is outside the camera's range " +
                    Milliseconds(minimum) + ".." + Milliseconds(maximum) + " ms");
  }
  if (const int32_t rc = SetExposureTenths(tenths, name); rc != HD_OK) {
    return FailCall(command, "HdSetExposure", rc);
  }
  const double got = HdGetExposure(name);
  // Half a tenth of slack absorbs the float the camera answers with. For a request of 10.0 ms (100
  // tenths) an answer of 10.04 passes and 10.1 fails.
  if (std::fabs(got * 10.0 - tenths) > 0.5) {
    return Fail(command, kExitFailure,
                "the camera did not take exposure " + Milliseconds(tenths / 10.0) +
                    " ms (it reports " + Milliseconds(got) + " ms)");
  }
  return kExitOk;
}

// Sends the same limits to each channel and stops at the first failure, so channels before it keep
// the new stretch. Limits the library rejects count as a usage error. Nothing is read back; the
// result code is the only check.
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

// Checks, sets and reads back one channel before going to the next. A failure therefore leaves the
// channels before it already changed.
int ApplyGammaCurves(std::string_view command, const char* name,
                     const std::array<int32_t, 3>& gamma) {
  for (int32_t channel = 0; channel < 3; ++channel) {
    // CheckAgainstCamera puts the dashes in front, so the message begins "--gamma (blue): ".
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

// The gains go to the camera in one call, so the whole request is checked first and a bad value
// changes none of them.
int ApplyChannelGain(std::string_view command, const char* name,
                     const std::array<int32_t, 3>& gains) {
  std::array<int32_t, 3> now{};
  if (const int32_t rc = HdGetChannelGain(&now[0], &now[1], &now[2], name); rc != HD_OK) {
    return FailCall(command, "HdGetChannelGain", rc);
  }
  // The second gain cannot be changed, only repeated. If the camera reports 50 there, 60,50,40
  // passes this test and 60,51,40 is refused.
  if (gains[1] != now[1]) {
    return Fail(command, kExitUsage,
                "--channel-gain: the second gain is fixed at " + std::to_string(now[1]) +
                    " by this camera");
  }
  // Just the first and third gains, by index; the second was compared with the camera's own value
  // above.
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

// Asks whether an option was given, not what it says: for the optional fields --gain 0 and
// --auto-exposure off count as changes too. The software gamma, the stretch, the stream format and
// the frame rate are absent because they last for one run.
bool SettingRequest::ChangesStoredSettings() const {
  return defaults || resolution || roi || exposureMs || gain || autoExposure || flip ||
         whiteBalance || gammaSelection || contrast || saturation || channelGain || aeTarget ||
         imageFormat || monochrome;
}

// Registers the options a scope offers and parses none of them. The parser writes into `o` later,
// so `o` must outlive it. An option not offered simply stays unset, which is why ReadSettings
// needs no scope. Ranges in the help texts are for the reader; the checks are made in ReadSettings
// and against the camera.
void AddSettingOptions(CLI::App* c, SettingOptions* o, SettingScope scope) {
  const bool run = scope != SettingScope::kStore;
  // kRecord gets no region, flip, software gamma or stretch, and kStore gets no stream format or
  // frame rate.
  const bool decodes = scope != SettingScope::kRecord;
  AddText(c, &o->resolution, "-r,--resolution", "INDEX|WxH|720p",
          "resolution by table index, size or height: 0, 1280x720, 720p");
  if (decodes) {
    AddText(c, &o->roi, "--roi", "X,Y,W,H",
            "region of interest (the camera rounds it to its grid)");
  }
  AddText(c, &o->exposure, "--exposure", "MS", "exposure time in milliseconds (0.0..33.2)");
  AddText(c, &o->gain, "--gain", "N", "analog gain (0..128)");
  AddText(c, &o->autoExposure, "--auto-exposure", "on|off", "the camera's own exposure control");
  AddText(c, &o->monochrome, "--monochrome", "on|off", "grey pictures from the camera");
  if (run && decodes) {
    // set refuses these two with a message of its own: they are not kept.
    AddText(c, &o->gamma, "--gamma", "G|B,G,R",
            "software gamma curve in percent (20..150), one for all channels or per channel");
    AddText(c, &o->stretch, "--stretch", "LOW,HIGH|auto|off",
            "linear stretch of every channel (0 <= LOW < HIGH <= 255), or automatic");
  }
  if (decodes) {
    AddText(c, &o->flip, "--flip", "MODE",
            "turn the picture: none, mirror, upside-down or both (or 0..3: bit 0 mirrors, "
            "bit 1 turns it upside down)");
  }
  c->add_flag("--white-balance", o->whiteBalance, "run the camera's one-shot white balance first");
  if (run) {
    AddText(c, &o->streamFormat, "--stream-format", "FORMAT",
            "the stream's format: yuy2, uyvy, mjpg or rgb24 where the camera offers it");
    AddText(c, &o->fps, "--fps", "RATE", "the stream's frame rate, one the camera offers");
  }
  if (scope == SettingScope::kStore || scope == SettingScope::kRecord) {
    AddText(c, &o->gammaSelection, "--gamma-selection", "0..2", "the camera's gamma curve");
    AddText(c, &o->contrast, "--contrast", "N", "the camera's contrast (0..15)");
    AddText(c, &o->saturation, "--saturation", "N", "the camera's saturation (0..15)");
    AddText(c, &o->channelGain, "--channel-gain", "R,G,B",
            "colour gains (0..99; the second is fixed at 50 by the camera)");
    AddText(c, &o->aeTarget, "--ae-target", "N", "brightness the auto exposure aims at (0..15)");
  }
  if (scope == SettingScope::kStore) {
    AddText(c, &o->imageFormat, "--image-format", "LIST|BITS",
            "formats of the camera's own saves: jpg,bmp,png,tif or bits");
    c->add_flag("--defaults", o->defaults,
                "restore the camera's own defaults first (HdSetDefaultConfiguration)");
  }
}

namespace {

// The stream formats by the extension's codes, with the name lvcam gives
// each and what else --stream-format takes for it (V4L2's and the
// extension's own names), in the order messages list them.
struct FormatName {
  uint32_t fourcc;
  const char* name;
  const char* alias;
};
// An entry without a second name holds nullptr, which must be tested before it is compared with a
// string.
constexpr FormatName kFormatNames[] = {
    {LV_FOURCC_YUY2, "yuy2", "yuyv"},
    {LV_FOURCC_UYVY, "uyvy", nullptr},
    {LV_FOURCC_MJPG, "mjpg", "mjpeg"},
    {LV_FOURCC_BGR3, "rgb24", "bgr3"},
};

}  // namespace

// Returns 0 for an unknown name, which ReadSettings takes as the failure, so no entry of the table
// may have the code 0. Case does not matter: "YUYV" is lowered to "yuyv", matches the alias and
// gives LV_FOURCC_YUY2. *error is written only on failure.
uint32_t ParseStreamFormat(std::string_view option, std::string_view text, std::string* error) {
  std::string lower(text);
  // The inner cast is needed because std::tolower is undefined for negative values, which a plain
  // char may hold.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  std::string names;
  for (const FormatName& f : kFormatNames) {
    if (lower == f.name || (f.alias != nullptr && lower == f.alias)) return f.fourcc;
    names += (names.empty() ? "" : ", ") + std::string(f.name);
  }
  *error =
      "--" + std::string(option) + ": unknown format '" + std::string(text) + "' (" + names + ")";
  return 0;
}

std::string FourccText(uint32_t fourcc) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char ch = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    text += std::isprint(static_cast<unsigned char>(ch)) != 0 ? ch : '?';
  }
  return text;
}

// Falls back to the raw characters, so a format the table does not know can still be listed in a
// message.
std::string FourccName(uint32_t fourcc) {
  for (const FormatName& f : kFormatNames) {
    if (f.fourcc == fourcc) return f.name;
  }
  return FourccText(fourcc);
}

// Looks at the two low bits alone: 1 is mirrored, 2 is upside down and 3 is both.
std::string FlipWords(int32_t flip) {
  const bool mirrored = (flip & 1) != 0;
  const bool upsideDown = (flip & 2) != 0;
  if (mirrored && upsideDown) return "mirrored and upside down";
  if (mirrored) return "mirrored";
  if (upsideDown) return "upside down";
  return "normal";
}

std::optional<int32_t> ParseFlip(std::string_view option, std::string_view text,
                                 std::string* error) {
  const std::pair<const char*, int32_t> words[] = {
      {"none", 0}, {"normal", 0}, {"mirror", 1}, {"mirrored", 1}, {"upside-down", 2}, {"both", 3}};
  for (const auto& [word, mode] : words) {
    if (text == word) return mode;
  }
  // Any single digit goes to ParseInteger, so that 7 is answered with the allowed range. Longer
  // numbers such as 12 get the general message below.
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') {
    const auto mode = ParseInteger(option, text, 0, 3, error);
    if (!mode) return std::nullopt;
    return static_cast<int32_t>(*mode);
  }
  *error = "--" + std::string(option) + ": '" + std::string(text) +
           "' is none of none, mirror, upside-down, both, 0..3";
  return std::nullopt;
}

// Finds the format and frame interval in the camera's list and sets both in one call. With neither
// asked for it does nothing, and what was not asked for is passed as 0. The list is walked once,
// gathering on the way what the error messages offer as alternatives.
int ChooseStreamFormat(std::string_view command, const char* name, const SettingRequest& r) {
  if (!r.streamFourcc && !r.fps) return kExitOk;
  const std::string option = r.streamFourcc ? "--stream-format" : "--fps";
  const int32_t count = LvGetFormatCount(name);
  if (count <= 0) {
    return Fail(command, kExitUsage,
                option + ": the camera lists no stream formats to choose from");
  }
  // A rate alone is one of the format the stream would be in.
  uint32_t inUse = 0;
  (void)LvGetStreamInUse(&inUse, nullptr, name);
  // When no format was asked for and the one in use is unknown, this is 0, and the loop below then
  // accepts every format.
  const uint32_t fourcc = r.streamFourcc.value_or(inUse);
  // At the size the run asks for: it is set once the stream runs.
  int32_t width = 0, height = 0;
  (void)HdGetRawSize(&width, &height, name);
  if (r.resolution) {
    std::string ignored;  // a bad one is refused when it is applied
    if (const auto index = ResolveResolution(name, *r.resolution, &ignored)) {
      width = HdGetResWidth(*index, name);
      height = HdGetResHeight(*index, name);
    }
  }
  int64_t interval = 0;
  std::vector<std::string> formats;  // the names the camera offers
  std::vector<double> rates;         // in that format at this size
  bool formatOffered = false;
  for (int32_t i = 0; i < count; ++i) {
    LvStreamFormat f{};
    if (LvGetFormat(i, &f, name) != HD_OK) continue;
    const std::string formatName = FourccName(f.fourcc);
    // One format can have several entries, one per size, but is named once in the message.
    if (std::find(formats.begin(), formats.end(), formatName) == formats.end()) {
      formats.push_back(formatName);
    }
    // Decided before the size is looked at, so a format that lacks only the wanted size or rate
    // leads to the --fps message and not to the --stream-format one.
    if (fourcc != 0 && f.fourcc != fourcc) continue;
    formatOffered = true;
    if (!r.fps || f.width != width || f.height != height) continue;
    for (int32_t k = 0; k < std::min<int32_t>(f.intervalCount, LV_MAX_INTERVALS); ++k) {
      // Avoids dividing by zero, and keeps 0 free to mean that no interval matched.
      if (f.intervals[k] <= 0) continue;
      // Intervals count units of 100 nanoseconds: 333333 gives about 30.00003 frames per second.
      const double rate = 1e7 / static_cast<double>(f.intervals[k]);
      const bool listed = std::any_of(rates.begin(), rates.end(), [&](double known) {
        return std::fabs(known - rate) <= 1e-6 * rate;
      });
      if (!listed) rates.push_back(rate);
      // One percent of slack lets round numbers match: --fps 30 accepts a camera rate of 29.97,
      // since 0.03 is below 0.3. The interval itself is kept, so the library receives the camera's
      // exact figure.
      if (std::fabs(rate - *r.fps) <= 0.01 * *r.fps) interval = f.intervals[k];
    }
  }
  if (!formatOffered) {
    std::string offered;
    for (const auto& f : formats) offered += (offered.empty() ? "" : ", ") + f;
    return Fail(command, kExitUsage,
                "--stream-format: the camera does not offer " + FourccName(fourcc) +
                    " (it offers " + offered + ")");
  }
  // The interval stays 0 when the size is not listed for the format or no rate there is close
  // enough. The rates found are then shown highest first.
  if (r.fps && interval == 0) {
    std::sort(rates.begin(), rates.end(), std::greater<>());
    std::string offered;
    for (const double rate : rates) {
      char text[32];
      std::snprintf(text, sizeof text, "%s%g", offered.empty() ? "" : ", ", rate);
      offered += text;
    }
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%g", *r.fps);
    return Fail(command, kExitUsage,
                std::string("--fps: the camera offers no ") + wanted + " frames per second in " +
                    (fourcc != 0 ? FourccName(fourcc) : std::string("any format")) + " at " +
                    std::to_string(width) + "x" + std::to_string(height) + " (it offers " +
                    (offered.empty() ? std::string("no rate there") : offered) + ")");
  }
  if (const int32_t rc = LvSetStreamFormat(r.streamFourcc.value_or(0), interval, name);
      rc != HD_OK) {
    return FailCall(command, "LvSetStreamFormat", rc);
  }
  return kExitOk;
}

// A view of a constant table, valid as long as the program runs.
std::span<const std::pair<int32_t, const char*>> FormatExtensions() {
  return kExtensions;
}

// A leading digit means a number of bits, anything else a list of names. "jpg,png" gives 8 | 4 =
// 12, the same as typing 12. Repeated names do no harm, as the bits are only joined.
std::optional<int32_t> ParseFormats(std::string_view option, std::string_view text,
                                    std::string* error) {
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    const auto bits = ParseInteger(option, text, 0, 0x7FFF, error);
    if (!bits) return std::nullopt;
    // 1 is refused because it lies outside the mask. 0 passes and stands for no format, which
    // FormatNames writes as "none".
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

// Bits without an entry in the table are passed over. 12 gives "jpg,png".
std::string FormatNames(int32_t bits) {
  std::string names;
  for (const auto& [bit, extension] : kExtensions) {
    if ((bits & bit) == 0) continue;
    if (!names.empty()) names += ",";
    names += extension;
  }
  return names.empty() ? "none" : names;
}

// Checks what can be judged without a camera and leaves its ranges to ApplySettings. It stops at
// the first bad option with `r` partly filled, so a caller must not apply the request unless
// kExitOk came back. Options not given leave their fields as they were.
int ReadSettings(const SettingOptions& o, SettingRequest* r, std::string* error) {
  const auto fail = [&] { return kExitUsage; };
  r->defaults = o.defaults;
  // Kept as text, because an index or a "720p" means something only beside the camera's table;
  // ResolveResolution does that later.
  if (const auto* v = o.resolution.Get()) r->resolution = *v;
  if (const auto* v = o.roi.Get()) {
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
  if (const auto* v = o.exposure.Get()) {
    r->exposureMs = ParseNumber("exposure", *v, error);
    if (!r->exposureMs) return fail();
  }
  if (const auto* v = o.gain.Get()) {
    // The test is whether a value is present, not what it is, so a gain of 0 is no failure. The
    // same holds for "off" in the switches below.
    if (!(r->gain = Narrow<int32_t>(ParseInteger("gain", *v, INT32_MIN, INT32_MAX, error)))) {
      return fail();
    }
  }
  if (const auto* v = o.autoExposure.Get()) {
    if (!(r->autoExposure = ParseOnOff("auto-exposure", *v, error))) return fail();
  }
  if (const auto* v = o.monochrome.Get()) {
    if (!(r->monochrome = ParseOnOff("monochrome", *v, error))) return fail();
  }
  if (const auto* v = o.flip.Get()) {
    if (!(r->flip = ParseFlip("flip", *v, error))) return fail();
  }
  r->whiteBalance = o.whiteBalance;
  const std::pair<const char*, const TextOption*> plainOptions[] = {
      {"gamma-selection", &o.gammaSelection},
      {"contrast", &o.contrast},
      {"saturation", &o.saturation},
      {"ae-target", &o.aeTarget}};
  // Matched with plainOptions by index, so the two lists must keep the same order and length.
  std::optional<int32_t>* const plainTargets[] = {&r->gammaSelection, &r->contrast, &r->saturation,
                                                  &r->aeTarget};
  for (size_t i = 0; i < 4; ++i) {
    if (const auto* v = plainOptions[i].second->Get()) {
      if (!(*plainTargets[i] = Narrow<int32_t>(
                ParseInteger(plainOptions[i].first, *v, INT32_MIN, INT32_MAX, error)))) {
        return fail();
      }
    }
  }
  if (const auto* v = o.channelGain.Get()) {
    const auto values = ParseIntegerList("channel-gain", *v, 3, false, error);
    if (!values) return fail();
    r->channelGain = std::array<int32_t, 3>{static_cast<int32_t>((*values)[0]),
                                            static_cast<int32_t>((*values)[1]),
                                            static_cast<int32_t>((*values)[2])};
  }
  if (const auto* v = o.imageFormat.Get()) {
    if (!(r->imageFormat = ParseFormats("image-format", *v, error))) return fail();
  }
  if (const auto* v = o.gamma.Get()) {
    // One number for all channels or three separate ones are both allowed, and three values come
    // back in either case.
    const auto values = ParseIntegerList("gamma", *v, 3, true, error);
    if (!values) return fail();
    r->gamma = std::array<int32_t, 3>{static_cast<int32_t>((*values)[0]),
                                      static_cast<int32_t>((*values)[1]),
                                      static_cast<int32_t>((*values)[2])};
  }
  if (const auto* v = o.stretch.Get()) {
    StretchRequest s;
    // "auto" and "off" leave the limits at the defaults of StretchRequest. "off" is still a
    // request and is sent to the camera, whereas leaving the option out touches nothing.
    if (*v == "auto") {
      s.automatic = true;
    } else if (*v != "off") {
      const auto values = ParseIntegerList("stretch", *v, 2, false, error);
      if (!values) return fail();
      // The limits must differ: 0,255 is accepted and 10,10 is not.
      if ((*values)[0] < 0 || (*values)[1] > 255 || (*values)[0] >= (*values)[1]) {
        *error = "--stretch: the limits must satisfy 0 <= LOW < HIGH <= 255";
        return fail();
      }
      s.low = static_cast<int32_t>((*values)[0]);
      s.high = static_cast<int32_t>((*values)[1]);
    }
    r->stretch = s;
  }
  if (const auto* v = o.streamFormat.Get()) {
    const uint32_t fourcc = ParseStreamFormat("stream-format", *v, error);
    if (fourcc == 0) return fail();
    r->streamFourcc = fourcc;
  }
  if (const auto* v = o.fps.Get()) {
    const auto rate = ParseNumber("fps", *v, error);
    if (!rate) return fail();
    if (*rate <= 0 || *rate > 1000) {
      *error = "--fps: " + *v +
               " is not a rate allowed here: more than 0 and at most 1000 frames per second";
      return fail();
    }
    r->fps = rate;
  }
  // Comes last because it needs several options parsed. Only "on" conflicts; with "off" a fixed
  // exposure and gain are just what is wanted.
  if (r->autoExposure.value_or(false) && (r->exposureMs || r->gain)) {
    *error = "--exposure and --gain are the camera's to choose with --auto-exposure on";
    return fail();
  }
  return kExitOk;
}

// Rounds to whole tenths, so a float and the decimal it stands for compare equal: 33.2f times ten
// is slightly over 332 and becomes 332.
double ExposureTenths(double milliseconds) {
  return std::round(milliseconds * 10.0);
}

// As a float 0.7 lies just below 0.7, and cutting it to tenths could give 0.6; 0.705 is cut to
// 0.7. The argument is in tenths as ExposureTenths returns them, so 7 here means 0.7 ms.
int32_t SetExposureTenths(double tenths, const char* name) {
  // Half a hundredth more lands the truncation on the tenth meant.
  return HdSetExposure(static_cast<float>(tenths / 10.0 + 0.005), name);
}

// Returns the index of a mode in the camera's table, given as that index, as "1280x720" or as
// "720p". The table is written out first because each form needs it for its message.
// ChooseStreamFormat also calls this to learn the size of a run before it is set.
std::optional<int32_t> ResolveResolution(const char* name, std::string_view text,
                                         std::string* error) {
  const int32_t count = HdGetResolutionCount(name);
  std::string table;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) table += ", ";
    table += std::to_string(i) + " " + std::to_string(HdGetResWidth(i, name)) + "x" +
             std::to_string(HdGetResHeight(i, name));
  }
  if (text.size() > 1 && (text.back() == 'p' || text.back() == 'P')) {
    const auto rows = ParseInteger("resolution", text.substr(0, text.size() - 1), 1, 65535, error);
    if (!rows) return std::nullopt;
    for (int32_t i = 0; i < count; ++i) {
      // If several modes share a height, the first in the table is taken.
      if (HdGetResHeight(i, name) == *rows) return i;
    }
    *error =
        "--resolution: the camera has no " + std::string(text) + " mode (it has " + table + ")";
    return std::nullopt;
  }
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) {
    // Parsed with the full int32_t range on purpose: -1 or 99 then reaches the test below, whose
    // message lists the modes the camera has.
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

namespace {

// Carries out the fields that are present and stops at the first failure, which leaves earlier
// settings in place.
int ApplyEach(std::string_view command, const char* name, const SettingRequest& r) {
  std::string error;
  // The defaults come before everything they would undo. A resolution
  // change switches the region of interest off, so it comes next;
  // switching auto exposure off adopts the device's exposure and gain, so
  // it comes before them.
  if (r.defaults) {
    if (const int32_t rc = HdSetDefaultConfiguration(name); rc != HD_OK) {
      return FailCall(command, "HdSetDefaultConfiguration", rc);
    }
  }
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
    // Serves the note alone, so a failed query is passed over and the values are still set.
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
    // The read-back is compared with the converted value that was sent, not with the flip as the
    // user gave it.
    HdSetFlip(StoredFlip(*r.flip), name);
    if (int e = Kept(command, "flip", StoredFlip(*r.flip), HdGetFlip(name)); e != kExitOk) {
      return e;
    }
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
  if (r.monochrome) {
    HdSetMonochrome(*r.monochrome ? 1 : 0, name);
    uint8_t on = 0;
    if (const int32_t rc = HdGetMonochrome(&on, name); rc != HD_OK) {
      return FailCall(command, "HdGetMonochrome", rc);
    }
    // Any nonzero answer counts as on, so it is brought to 1 before the comparison.
    if (int e = Kept(command, "monochrome", *r.monochrome ? 1 : 0, on != 0 ? 1 : 0); e != kExitOk) {
      return e;
    }
  }
  if (r.imageFormat) {
    HdSetImageFormat(*r.imageFormat, name);
    int32_t bits = 0;
    (void)HdGetImageFormat(&bits, name);
    if (int e = Kept(command, "image format", *r.imageFormat, bits); e != kExitOk) return e;
  }
  // Runs after all other settings, so the balance is measured with the exposure and gain just
  // applied, and the channel gains it finds replace those set above.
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

}  // namespace

int ApplySettings(std::string_view command, const char* name, const SettingRequest& r,
                  const std::function<int()>& more) {
  // The setters report success whatever became of their transfers; the
  // library counts the transfers that failed.
  const int32_t failedBefore = LvGetBridgeFailures(name);
  int e = ApplyEach(command, name, r);
  // `more` runs only after every setting was taken, and before the failures are counted, so its
  // own transfers are covered by the check below.
  if (e == kExitOk && more) e = more();
  // A negative count before the start means there is nothing to compare with, and the check is
  // skipped. Otherwise the difference counts this call's failures alone: 2 before and 5 after make
  // 3.
  const int32_t failed = failedBefore >= 0 ? LvGetBridgeFailures(name) - failedBefore : 0;
  // Looked at even when a step above has already failed, and its exit code then takes the place of
  // the earlier one.
  if (failed > 0) {
    // What did not reach the camera is not kept either.
    (void)LvSetAutoSave(0, name);
    LvPlatformInfo info{};
    const bool noChannel =
        LvGetPlatformInfo(&info, name) == HD_OK && std::string_view(info.channel) == "none";
    return Fail(command, kExitFailure,
                std::to_string(failed) + " control transfer" + (failed == 1 ? "" : "s") +
                    " to the camera failed: the settings did not all reach it" +
                    (noChannel ? " (the camera has no control channel)" : "") +
                    ", and none are saved");
  }
  return e;
}

}  // namespace lvcam
