// How long the camera needs after a command before the library goes on, in
// milliseconds: its sensor settling after a write, its own loops (auto
// exposure, one-shot white balance, restoring the defaults) finishing
// before their results are read back, and a stream just started.
#pragma once

namespace lv::hardware::settle {

inline constexpr int kAnalogGainMs = 20;  // after the analog gain is written
inline constexpr int kExposureMs = 10;    // after the exposure is written
// After kRestoreDefaults, before the defaults are read back.
inline constexpr int kRestoreDefaultsMs = 400;
// After auto exposure is switched, before what its loop left is read back.
inline constexpr int kAutoExposureMs = 400;
// After auto exposure is written as a configuration set is loaded, before
// the set's exposure and gain follow.
inline constexpr int kLoadedAutoExposureMs = 200;
// After a one-shot white balance starts, before its gains are read back.
inline constexpr int kWhiteBalanceMs = 200;
// After a stream starts, before its gain and frame size are sent again.
inline constexpr int kStreamStartMs = 300;

}  // namespace lv::hardware::settle
