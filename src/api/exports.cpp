// The exported functions that reach the registry. Each copies the device
// name, finds the registry (creating it on first use) and either answers
// from the registry or forwards to one camera operation; an unregistered
// name gives the function's own not-found value. No exception leaves here.
// Device notices, initialisation, exit and starting or stopping a stream
// enter the registry as changes (see RegistryAccess); every other function
// as an ordinary call.
#include <lumenvista/hdcam.h>

#include <string>

#include "api/entry.h"
#include "api/registry.h"

using lv::HdCamera;
using lv::HdCameraRegistry;
using lv::RegistryAccess;
using lv::api::WithCamera;
using lv::api::WithCameraVoid;
using lv::api::WithChange;
using lv::api::WithRegistry;

namespace {

// What most exports return for an unregistered name; the resolution width
// and height queries answer it as an argument out of range.
constexpr int32_t kNotFound = HD_E_NOT_FOUND;
// WithCamera has a single failure value, so the width and height queries also give this for a null
// name, a registry that cannot be had, or an exception thrown inside the camera call.
constexpr int32_t kResolutionNotFound = HD_E_ARGUMENT;

// Keeps only the low byte, so a switch is judged on eight of the 32 bits passed: 1 stays 1, -1
// becomes 255, and 256 becomes 0, the same as passing 0. The value is not reduced to 0 or 1, so 2
// reaches the camera as 2. LvSetAutoSave and LvSetFixedWaits apply the same mask; keep them in
// step, or one argument would mean different things to different functions.
uint8_t Flag(int32_t value) {
  return static_cast<uint8_t>(value & 0xFF);
}

// Makes a null text an empty string, because a std::string must not be built from a null pointer.
// The copy can throw when memory runs out, so call it inside the function handed to WithChange or
// WithCamera, where Enter catches the exception.
std::string Text(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

extern "C" {

// ---- library and registry ---------------------------------------------

int32_t HdInitDevice(const char* configPath) {
  // The path is converted inside the lambda, so a failed copy ends as 0 like any other failure. A
  // null path is accepted and reaches InitDevice as an empty string.
  return WithChange(0, [&](HdCameraRegistry& r) { return r.InitDevice(Text(configPath)); });
}

// Written out instead of using WithChange because it needs the access object itself: the registry
// is destroyed through it, after ExitDevice has run on the registry. Both steps happen under one
// change, so the access is not given up between them. Having no result, the function swallows any
// exception.
void HdExitDevice(void) {
  try {
    RegistryAccess change(RegistryAccess::Kind::kChange);
    if (HdCameraRegistry* r = change.Registry(); r != nullptr) r->ExitDevice();
    // Outside the null check, so it also runs when no registry could be had. It must stay after
    // ExitDevice, which still uses the object destroyed here.
    change.DestroyRegistry();
  } catch (...) {
  }
}

// A null path is answered before the registry is entered, so it causes no change and does not
// create the registry. Only the low byte of `arrived` counts: 1 reports an arrival, while 0 and
// 256 both report a removal.
const char* HdDeviceChange(const char* devicePath, int32_t arrived) {
  if (devicePath == nullptr) return nullptr;
  // The result type is spelled out because it would otherwise be deduced from nullptr as
  // std::nullptr_t, which cannot carry the name DeviceChange returns.
  return WithChange<const char*>(
      nullptr, [&](HdCameraRegistry& r) { return r.DeviceChange(devicePath, Flag(arrived) != 0); });
}

// Gives 0 when the registry cannot be had, so a caller looping over the indices simply makes no
// pass.
int32_t HdDeviceCount(void) {
  return WithRegistry(0, [](HdCameraRegistry& r) { return r.DeviceCount(); });
}

// Failure gives an empty text here and not null, unlike HdGetResItemName. The index is handed on
// as it came, so its range is a matter for the registry. Callers that keep the name across a
// device change should copy it, as LvWaitFrame does.
const char* HdDeviceName(int32_t index) {
  return WithRegistry<const char*>("", [&](HdCameraRegistry& r) { return r.DeviceName(index); });
}

// The result is never null: it is either the address of the registry's identifier or, when the
// registry cannot be had, that of the library's own constant. Callers may therefore read through
// it without a check.
const HdGuid* HdDeviceGUID(void) {
  return WithRegistry<const HdGuid*>(&lv::kDeviceInterfaceGuid,
                                     [](HdCameraRegistry& r) { return &r.DeviceGuid(); });
}

const char* HdVersionInf(int32_t selector) {
  return WithRegistry<const char*>("",
                                   [&](HdCameraRegistry& r) { return r.VersionInfo(selector); });
}

// ---- device information and streaming ---------------------------------

int32_t HdRecvMemSize(const char* name) {
  // This query and the five after it give 0, not kNotFound, for a null or unregistered name. A
  // caller that must tell an unknown name from a real 0 has to ask a function that returns
  // kNotFound, such as HdGetResolution.
  return WithCamera(name, 0, [](HdCamera& c) { return c.RecvMemSize(); });
}
int32_t HdDataHeadLen(const char* name) {
  return WithCamera(name, 0, [](HdCamera& c) { return c.DataHeadLen(); });
}
int32_t HdDeviceState(const char* name) {
  return WithCamera(name, 0, [](HdCamera& c) { return c.DeviceState(); });
}
int32_t HdDeviceProduct(const char* name) {
  return WithCamera(name, 0, [](HdCamera& c) { return c.DeviceProduct(); });
}
int32_t HdDeviceVendor(const char* name) {
  return WithCamera(name, 0, [](HdCamera& c) { return c.DeviceVendor(); });
}
int32_t HdDeviceBcd(const char* name) {
  return WithCamera(name, 0, [](HdCamera& c) { return c.DeviceBcd(); });
}
int32_t HdGetImageChannles(const char* name) {
  return WithCamera(name, kNotFound, [](HdCamera& c) { return c.GetImageChannels(); });
}
int32_t HdGetRawBayernPattern(const char* name) {
  return WithCamera(name, kNotFound, [](HdCamera& c) { return c.GetRawBayerPattern(); });
}
// An unregistered name gives 0 here as well, so a result of 0 does not by itself show that a
// camera received the window.
int32_t HdSetDisplayHWND(HdWindowHandle window, const char* name) {
  return WithCamera(name, 0, [&](HdCamera& c) { return c.SetDisplayHWND(window); });
}
// Goes to the registry and not to the camera, since starting a stream has to be entered as a
// change. WithChange does not look at the name the way WithCamera does, so null is turned away
// first. The kNotFound passed along covers a missing registry or an exception; the answer for an
// unregistered name comes from ResumeDevice.
int32_t HdResumeDevice(const char* name) {
  if (name == nullptr) return HD_E_NOT_FOUND;
  return WithChange(kNotFound, [&](HdCameraRegistry& r) { return r.ResumeDevice(name); });
}
// The counterpart of HdResumeDevice, entered as a change for the same reason. Routing it through
// WithCamera would enter it as an ordinary call.
int32_t HdSuspendDevice(const char* name) {
  if (name == nullptr) return HD_E_NOT_FOUND;
  return WithChange(kNotFound, [&](HdCameraRegistry& r) { return r.SuspendDevice(name); });
}
// The size travels with the buffer unexamined, so negative sizes and null buffers reach the camera
// as they are.
int32_t HdGetRawData(void* buffer, int32_t bufferSize, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.GetRawData(buffer, bufferSize); });
}
// Neither pointer comes with a size, so the camera has no means of checking either buffer. The
// caller must make both large enough for the frame at the resolution and depth in use.
int32_t HdDecodeRaw2Image(void* source, void* destination, const char* name) {
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.DecodeFrame(source, destination); });
}

// ---- resolution and raw format ------------------------------------------

int32_t HdSetResolution(int32_t index, const char* name) {
  // The camera's operation takes a second argument that this function does not offer; callers
  // through here always get 0 for it.
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.SetResolution(index, 0); });
}
int32_t HdGetResolution(const char* name) {
  return WithCamera(name, kNotFound, [](HdCamera& c) { return c.GetResolution(); });
}
int32_t HdGetResolutionCount(const char* name) {
  return WithCamera(name, kNotFound, [](HdCamera& c) { return c.GetResolutionCount(); });
}
// A null result means no camera was reached, and the type is given explicitly for the same reason
// as in HdDeviceChange. Check for null before treating the result as text.
const char* HdGetResItemName(int32_t index, const char* name) {
  return WithCamera<const char*>(name, nullptr,
                                 [&](HdCamera& c) { return c.GetResItemName(index); });
}
int32_t HdGetResWidth(int32_t index, const char* name) {
  return WithCamera(name, kResolutionNotFound, [&](HdCamera& c) { return c.GetResWidth(index); });
}
int32_t HdGetResHeight(int32_t index, const char* name) {
  return WithCamera(name, kResolutionNotFound, [&](HdCamera& c) { return c.GetResHeight(index); });
}
// For an unregistered name the lambda never runs, so *width and *height keep what the caller had
// in them. The same goes for every function here that answers through pointers: read the outputs
// only after looking at the result.
int32_t HdGetRawSize(int32_t* width, int32_t* height, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.GetRawSize(width, height); });
}
int32_t HdGetRawDepthState(int32_t* state, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.GetRawDepthState(state); });
}
int32_t HdGetRawDepth(const char* name) {
  return WithCamera(name, kNotFound, [](HdCamera& c) { return c.GetRawDepth(); });
}
int32_t HdSetRawDepth(int32_t depth, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.SetRawDepth(depth); });
}

// ---- exposure, gain and region of interest --------------------------------

int32_t HdSetAnaloggain(int32_t gain, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.SetAnaloggain(gain); });
}
int32_t HdGetAnaloggain(const char* name) {
  return WithCamera(name, kNotFound, [](HdCamera& c) { return c.GetAnaloggain(); });
}
int32_t HdGetAnaloggainRange(int32_t* minimum, int32_t* maximum, int32_t* step, const char* name) {
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.GetAnaloggainRange(minimum, maximum, step); });
}
int32_t HdSetExposure(float milliseconds, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.SetExposure(milliseconds); });
}
// The result is a float, so the integer kNotFound is not used. An exposure time cannot be
// negative, which keeps -1.0f apart from any real setting.
float HdGetExposure(const char* name) {
  return WithCamera(name, -1.0f, [](HdCamera& c) { return c.GetExposure(); });
}
int32_t HdGetExposureRange(float* minimum, float* maximum, float* step, const char* name) {
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.GetExposureRange(minimum, maximum, step); });
}
// With no result to return, a null or unregistered name and an exception all pass silently, as in
// the other void setters. A caller who needs to know whether the name is registered can call
// HdGetAutoExposure, which returns kNotFound.
void HdSetAutoExposure(int32_t on, const char* name) {
  WithCameraVoid(name, [&](HdCamera& c) { c.SetAutoExposure(Flag(on)); });
}
int32_t HdGetAutoExposure(uint8_t* on, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.GetAutoExposure(on); });
}
void HdSetAETarget(int32_t target, const char* name) {
  WithCameraVoid(name, [&](HdCamera& c) { c.SetAETarget(target); });
}
// The value and the failure code share one return, unlike HdGetAutoExposure, which writes the
// value through a pointer and keeps the return for the code.
int32_t HdGetAETarget(const char* name) {
  return WithCamera(name, kNotFound, [](HdCamera& c) { return c.GetAETarget(); });
}
int32_t HdGetAETargetRange(int32_t* minimum, int32_t* maximum, int32_t* step, const char* name) {
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.GetAETargetRange(minimum, maximum, step); });
}
// The rectangle is forwarded as given, with no test of its position or size against the
// resolution; any limits are the camera's to apply. HdSetRoiState is a separate call, and this one
// does not touch the state itself.
int32_t HdSetRoi(int32_t x, int32_t y, int32_t width, int32_t height, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.SetRoi(x, y, width, height); });
}
int32_t HdGetRoi(int32_t* x, int32_t* y, int32_t* width, int32_t* height, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.GetRoi(x, y, width, height); });
}
int32_t HdSetRoiState(int32_t on, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.SetRoiState(Flag(on)); });
}
int32_t HdGetRoiState(uint8_t* on, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.GetRoiState(on); });
}

// ---- image processing settings ---------------------------------------------

void HdSetGamma(int32_t selection, const char* name) {
  WithCameraVoid(name, [&](HdCamera& c) { c.SetGamma(selection); });
}
int32_t HdGetGamma(const char* name) {
  return WithCamera(name, kNotFound, [](HdCamera& c) { return c.GetGamma(); });
}
int32_t HdGetGammaRange(int32_t* minimum, int32_t* maximum, int32_t* step, const char* name) {
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.GetGammaRange(minimum, maximum, step); });
}
// The channel is not tested here, unlike in the stretch functions, and with no return value a
// channel the camera does not accept cannot be reported to the caller.
void HdSetGammaEx(int32_t gamma, int32_t channel, const char* name) {
  WithCameraVoid(name, [&](HdCamera& c) { c.SetGammaEx(gamma, channel); });
}
int32_t HdGetGammaEx(int32_t channel, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.GetGammaEx(channel); });
}
int32_t HdGetGammaRangeEx(int32_t* minimum, int32_t* maximum, int32_t* step, int32_t channel,
                          const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) {
    return c.GetGammaRangeEx(minimum, maximum, step, channel);
  });
}
void HdSetContrast(int32_t contrast, const char* name) {
  WithCameraVoid(name, [&](HdCamera& c) { c.SetContrast(contrast); });
}
int32_t HdGetContrast(const char* name) {
  return WithCamera(name, kNotFound, [](HdCamera& c) { return c.GetContrast(); });
}
int32_t HdGetContrastRange(int32_t* minimum, int32_t* maximum, int32_t* step, const char* name) {
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.GetContrastRange(minimum, maximum, step); });
}
void HdSetSaturation(int32_t saturation, const char* name) {
  WithCameraVoid(name, [&](HdCamera& c) { c.SetSaturation(saturation); });
}
int32_t HdGetSaturation(const char* name) {
  return WithCamera(name, kNotFound, [](HdCamera& c) { return c.GetSaturation(); });
}
int32_t HdGetSaturationRange(int32_t* minimum, int32_t* maximum, int32_t* step, const char* name) {
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.GetSaturationRange(minimum, maximum, step); });
}
void HdSetChannelGain(int32_t gain1, int32_t gain2, int32_t gain3, const char* name) {
  WithCameraVoid(name, [&](HdCamera& c) { c.SetChannelGain(gain1, gain2, gain3); });
}
int32_t HdGetChannelGain(int32_t* gain1, int32_t* gain2, int32_t* gain3, const char* name) {
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.GetChannelGain(gain1, gain2, gain3); });
}
int32_t HdGetChannelGainRange(int32_t* minimum, int32_t* maximum, int32_t* step, const char* name) {
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.GetChannelGainRange(minimum, maximum, step); });
}
// The switch passes through Flag, so 256 arrives as 0. Numeric settings such as contrast or
// saturation are passed with all their bits, because masking them would corrupt values above 255.
void HdSetMonochrome(int32_t on, const char* name) {
  WithCameraVoid(name, [&](HdCamera& c) { c.SetMonochrome(Flag(on)); });
}
int32_t HdGetMonochrome(uint8_t* on, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.GetMonochrome(on); });
}
void HdSetColorEnhancement(int32_t on, const char* name) {
  WithCameraVoid(name, [&](HdCamera& c) { c.SetColorEnhancement(Flag(on)); });
}
int32_t HdGetColorEnhancement(uint8_t* on, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.GetColorEnhancement(on); });
}
void HdSetHistogramState(int32_t on, const char* name) {
  WithCameraVoid(name, [&](HdCamera& c) { c.SetHistogramState(Flag(on)); });
}
int32_t HdGetHistogramState(uint8_t* on, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.GetHistogramState(on); });
}
// The channel is tested before the name, so channel 3 gives HD_E_ARGUMENT even when the name is
// null or unregistered. Channels 0 to 2 pass. The three stretch functions share this test and
// should change together; `low` and `high` are not compared here.
int32_t HdSetStretchEx(int32_t low, int32_t high, int32_t automatic, int32_t channel,
                       const char* name) {
  if (channel < 0 || channel > 2) return HD_E_ARGUMENT;
  return WithCamera(name, kNotFound, [&](HdCamera& c) {
    return c.SetStretchEx(low, high, Flag(automatic), channel);
  });
}
int32_t HdGetStretchEx(int32_t* low, int32_t* high, uint8_t* automatic, int32_t channel,
                       const char* name) {
  if (channel < 0 || channel > 2) return HD_E_ARGUMENT;
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.GetStretchEx(low, high, automatic, channel); });
}
int32_t HdGetStretchRangeEx(int32_t* minimum, int32_t* maximum, int32_t* step, int32_t channel,
                            const char* name) {
  if (channel < 0 || channel > 2) return HD_E_ARGUMENT;
  return WithCamera(name, kNotFound, [&](HdCamera& c) {
    return c.GetStretchRangeEx(minimum, maximum, step, channel);
  });
}
void HdSetFlip(int32_t mode, const char* name) {
  WithCameraVoid(name, [&](HdCamera& c) { c.SetFlip(mode); });
}
int32_t HdGetFlip(const char* name) {
  return WithCamera(name, kNotFound, [](HdCamera& c) { return c.GetFlip(); });
}

// ---- white balance, flat field, files and configuration ----------------------

int32_t HdCalcWhiteBalance(int32_t unused1, int32_t unused2, const char* name) {
  // Both arguments are forwarded whatever their names say, so what becomes of them is decided in
  // the camera.
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.CalcWhiteBalance(unused1, unused2); });
}
int32_t HdGetWhiteBalance(uint8_t* on, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.GetWhiteBalance(on); });
}
void HdSetFlatfieldState(int32_t on, const char* name) {
  WithCameraVoid(name, [&](HdCamera& c) { c.SetFlatfieldState(Flag(on)); });
}
int32_t HdGetFlatfieldState(uint8_t* on, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.GetFlatfieldState(on); });
}
int32_t HdCalcFlatfield(void* buffer, int32_t flag, const char* name) {
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.CalcFlatfield(buffer, Flag(flag)); });
}
// The whole 32-bit value is passed on without Flag, since it is a set of bits and not a switch;
// cutting it to a byte would lose any bit above the eighth.
void HdSetImageFormat(int32_t formatBits, const char* name) {
  WithCameraVoid(name, [&](HdCamera& c) { c.SetImageFormat(formatBits); });
}
int32_t HdGetImageFormat(int32_t* formatBits, const char* name) {
  return WithCamera(name, kNotFound, [&](HdCamera& c) { return c.GetImageFormat(formatBits); });
}
// The text is converted only once the camera is found, and inside the lambda, so running out of
// memory yields kNotFound instead of an exception crossing into the caller. A null base name
// reaches the camera as an empty string.
int32_t HdSaveImage(const char* fileBase, int32_t resolutionIndex, const char* name) {
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.SaveImage(Text(fileBase), resolutionIndex); });
}
int32_t HdSaveFile(void* buffer, const char* fileBase, int32_t formatBits, const char* name) {
  return WithCamera(name, kNotFound,
                    [&](HdCamera& c) { return c.SaveFile(buffer, Text(fileBase), formatBits); });
}
// The four configuration functions hand the name to the registry instead of looking up the camera
// here. That is why each tests for null itself: WithRegistry never sees the name. They enter as
// ordinary calls, not as changes.
int32_t HdSetDefaultConfiguration(const char* name) {
  if (name == nullptr) return HD_E_NOT_FOUND;
  return WithRegistry(kNotFound,
                      [&](HdCameraRegistry& r) { return r.SetDefaultConfiguration(name); });
}
int32_t HdGetCurrentConfiguration(const char* name) {
  if (name == nullptr) return HD_E_NOT_FOUND;
  return WithRegistry(kNotFound,
                      [&](HdCameraRegistry& r) { return r.GetCurrentConfiguration(name); });
}
int32_t HdSaveConfiguration(int32_t setNumber, const char* name) {
  if (name == nullptr) return HD_E_NOT_FOUND;
  return WithRegistry(kNotFound,
                      [&](HdCameraRegistry& r) { return r.SaveConfiguration(setNumber, name); });
}
// The set number is not tested here, so an unusual one is judged by the registry, just as in
// HdSaveConfiguration.
int32_t HdLoadConfiguration(int32_t setNumber, const char* name) {
  if (name == nullptr) return HD_E_NOT_FOUND;
  return WithRegistry(kNotFound,
                      [&](HdCameraRegistry& r) { return r.LoadConfiguration(setNumber, name); });
}

}  // extern "C"
