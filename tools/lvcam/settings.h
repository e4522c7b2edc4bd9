// The camera settings a user can give on the command line, shared by grab
// and set: read from the options, checked against the ranges the camera
// reports, applied in an order in which no setting undoes an earlier one,
// and read back so that a value the camera did not take is an error.
#pragma once

#include <array>
#include <cstdint>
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
  // Kept in configuration sets.
  std::optional<std::string> resolution;  // index or WxH, resolved on the camera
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
  // Software settings of the decode, lost when the library exits.
  std::optional<std::array<int32_t, 3>> gamma;
  std::optional<StretchRequest> stretch;

  // Whether applying the request changes what a configuration set keeps.
  bool ChangesStoredSettings() const;
};

// The options grab and set share, and those only set has.
std::span<const OptionSpec> SharedSettingOptions();
std::span<const OptionSpec> StoredOnlySettingOptions();

// Reads the setting options present in `options`. kExitOk, or kExitUsage
// with the problem in `error`.
int ReadSettings(const ParsedOptions& options, SettingRequest* request, std::string* error);

// Format bits from "jpg,bmp,png,tif" (also jpeg, tiff) or a number.
std::optional<int32_t> ParseFormats(std::string_view option, std::string_view text,
                                    std::string* error);
// "jpg,png" for format bits, in the order the library writes them.
std::string FormatNames(int32_t bits);
// The extensions the library appends for the bits, in its order.
std::span<const std::pair<int32_t, const char*>> FormatExtensions();

// Applies the request to the camera `name`. kExitOk, or an exit code after
// a message that names the setting.
int ApplySettings(std::string_view command, const char* name, const SettingRequest& request);

// Resolves "0", "1" or "1280x720" against the camera's resolution table.
std::optional<int32_t> ResolveResolution(const char* name, std::string_view text,
                                         std::string* error);

}  // namespace lvcam
