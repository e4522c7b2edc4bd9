// Makes sure the bridge maker's extension-control component is registered
// before the extension-unit channel is looked for.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace lv::bridge {

inline constexpr const char* kExtensionControlKey = "Software\\Empia\\UVC Extension Control";
inline constexpr const char* kExtensionVersionValue = "Version Number";
inline constexpr const char* kExtensionFileValue = "FileName Path";
inline constexpr uint32_t kExtensionCurrentVersion = 0x1000;
inline constexpr const char* kExtensionComponentFile = "emxunit.dll";
inline constexpr const char* kExtensionInstallerFile = "Install_UvcCtrl.exe";
inline constexpr int kRegisterWaitMs = 300;
inline constexpr int kInstallerWaitMs = 1500;

// On a newer system with a current, present component: nothing. Otherwise
// registers the component itself when the process may (older system, or
// full elevation) and else starts the installer elevated. Both files are
// taken from the directory of this library's own file, never from the
// current directory or the search path. Tells its caller nothing; what it
// finds missing, and a step that fails, go to the debug output. All of it
// through the system, the clock and the debug output of `platform`.
void EnsureExtensionControl(const platform::Platform& platform);

}  // namespace lv::bridge
