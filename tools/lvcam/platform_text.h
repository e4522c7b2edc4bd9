// What lvcam says about the platform the library drives: the simulated
// camera, or the real camera's device nodes, its place on the USB bus and
// the control channel the library found.
#pragma once

#include <lumenvista/hdcam_ext.h>

#include <string>

#include "controls.h"

namespace lvcam {

// The library's description for the camera `name`; false (and a cleared
// one) when it gives none.
bool ReadPlatform(const char* name, LvPlatformInfo* info);
// "simulated camera, control channel HID", or "linux: capture node
// /dev/video0, control node /dev/hidraw0, USB 1-1, control channel HID".
std::string PlatformText(const LvPlatformInfo& info);
// The same as JSON, every field a text (empty where the platform has none),
// as `info --json` and `list --json` give it.
Json PlatformJson(const LvPlatformInfo& info);

}  // namespace lvcam
