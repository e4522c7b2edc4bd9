// The camera settings a user can give on the command line, shared by grab
// and set: read from the options, checked against the ranges the camera
// reports, applied in an order in which no setting undoes an earlier one,
// and read back so that a value the camera did not take is an error.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "cli.h"

namespace lvcam {

struct StretchRequest {
  bool automatic = false;
  int32_t low = 0;
  int32_t high = 255;
};

struct SettingRequest {
  bool defaults = false;  // the camera's own defaults first
  // Kept in configuration sets.
  std::optional<std::string> resolution;  // index, WxH or 720p, resolved on the camera
  std::optional<std::array<int32_t, 4>> roi;
  std::optional<double> exposureMs;
  std::optional<int32_t> gain;
  std::optional<bool> autoExposure;
  std::optional<int32_t> flip;
  bool whiteBalance = false;  // adopts the device's colour gains
  std::optional<int32_t> gammaSelection;
  std::optional<int32_t> contrast;
  std::optional<int32_t> saturation;
  std::optional<std::array<int32_t, 3>> channelGain;
  std::optional<int32_t> aeTarget;
  std::optional<int32_t> imageFormat;
  std::optional<bool> monochrome;
  // The stream, for this run (LvSetStreamFormat).
  std::optional<uint32_t> streamFourcc;
  std::optional<double> fps;
  // Software settings of the decode, lost when the library exits.
  std::optional<std::array<int32_t, 3>> gamma;
  std::optional<StretchRequest> stretch;

  // Whether applying the request changes what a configuration set keeps.
  bool ChangesStoredSettings() const;
};

// Which setting options a command takes.
enum class SettingScope {
  kRun,     // grab, preview, histogram, serve: for this run
  kRecord,  // record: the frames as the device delivers them, no decode
  kStore,   // set: what configuration sets keep
};

struct SettingOptions {
  TextOption resolution, roi, exposure, gain, autoExposure, gamma, stretch, flip, monochrome;
  TextOption streamFormat, fps;
  TextOption gammaSelection, contrast, saturation, channelGain, aeTarget, imageFormat;
  bool whiteBalance = false;
  bool defaults = false;
};
void AddSettingOptions(CLI::App* command, SettingOptions* options, SettingScope scope);

// Reads the setting options given. kExitOk, or kExitUsage with the problem
// in `error`.
int ReadSettings(const SettingOptions& options, SettingRequest* request, std::string* error);

// "yuy2", "mjpg", ... to a four character code; 0 with `error` otherwise.
uint32_t ParseStreamFormat(std::string_view option, std::string_view text, std::string* error);
// "YUY2" of a four character code.
std::string FourccText(uint32_t fourcc);
// "yuy2" of a four character code: how lvcam's options name it.
std::string FourccName(uint32_t fourcc);
// lvcam's flip turns the picture as the camera sends it: bit 0 mirrors it,
// bit 1 turns it upside down.
// "normal", "mirrored", "upside down", "mirrored and upside down".
std::string FlipWords(int32_t flip);
// 0..3 or "none", "mirror", "upside-down", "both".
std::optional<int32_t> ParseFlip(std::string_view option, std::string_view text,
                                 std::string* error);

// The camera's flip setting holds the library's decode mode: bit 0 mirrors;
// bit 1 keeps the rows, which the decode otherwise reverses. Raw frames,
// and every picture the library's writers and lvcam make of a decoded
// image, keep the bottom row first in memory, so mode 2 is the picture as
// the camera sends it and a clear bit 1 turns it upside down.
//
// The mode kept for lvcam's flip: the one with which the library's own
// decode gives that picture, so that an application decoding with a set
// lvcam saved sees what lvcam shows. Bit 2, which the decode ignores,
// marks upside down as chosen: none 2, mirror 3, upside down 4, both 5.
constexpr int32_t StoredFlip(int32_t flip) {
  return (flip & 1) | ((flip & 2) != 0 ? 4 : 2);
}
// lvcam's flip for a kept mode. A mode with bits 1 and 2 clear, the
// camera's default 0 among them, is never lvcam's choice; with it the
// decode turns the picture over, and lvcam shows it upright instead.
constexpr int32_t PictureFlip(int32_t mode) {
  return (mode & 1) | ((mode & 6) == 4 ? 2 : 0);
}
// The mode lvcam decodes with for a kept mode: the mode itself, but with
// the rows kept where bits 1 and 2 are clear.
constexpr int32_t DecodeFlipMode(int32_t mode) {
  return (mode & 6) == 0 ? mode | 2 : mode;
}

// Format bits from "jpg,bmp,png,tif" (also jpeg, tiff) or a number.
std::optional<int32_t> ParseFormats(std::string_view option, std::string_view text,
                                    std::string* error);
// "jpg,png" for format bits, in the order the library writes them.
std::string FormatNames(int32_t bits);
// The extensions the library appends for the bits, in its order.
std::span<const std::pair<int32_t, const char*>> FormatExtensions();

// Applies the request to the camera `name`, then runs `more` (further
// changes whose transfers are counted with the request's). kExitOk, or an
// exit code after a message that names the setting.
int ApplySettings(std::string_view command, const char* name, const SettingRequest& request,
                  const std::function<int()>& more = {});

// Chooses the stream format and frame rate of the request for the next
// start (LvSetStreamFormat). kExitOk or an exit code after a message.
int ChooseStreamFormat(std::string_view command, const char* name, const SettingRequest& request);

// The camera counts exposure in tenths of a millisecond. Every front end
// takes a value to the nearest tenth, a half away from zero (5.55 ms is 56
// tenths, 5.45 ms 55): milliseconds x 10 in double precision, rounded,
// which for values written with up to three decimals is the rounding of
// the decimal as written.
double ExposureTenths(double milliseconds);
// HdSetExposure of `tenths` such that the camera stores exactly that count
// (the library truncates milliseconds x 10 in single precision, so 2.3
// alone would become 22 tenths). Its result.
int32_t SetExposureTenths(double tenths, const char* name);

// Resolves "0", "1", "1280x720" or "720p" against the camera's resolution
// table.
std::optional<int32_t> ResolveResolution(const char* name, std::string_view text,
                                         std::string* error);

}  // namespace lvcam
