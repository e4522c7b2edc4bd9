// The camera as the registry drives it: a virtual destructor and 88
// operations in a fixed order. Every export that names a device ends in
// exactly one of them. Results are the exports' codes: HD_OK, HD_E_ARGUMENT
// (argument out of range, buffer missing or too small), HD_E_NO_FRAME (no
// new frame), HD_E_UNSUPPORTED (not supported).
#pragma once

#include <cstdint>
#include <string>

#include "platform/video.h"

namespace lv {

class FrameStream;

// What a camera reports as its device state. The model itself is stopped or
// streaming; a camera that reports kKeptOnRemoval when its device goes is
// stopped and kept by the registry, as kDetached. Any other value a caller
// stores is reported back unchanged.
enum class DeviceState : int32_t {
  // The numbers are fixed because the state crosses HdCamera as a plain int32_t, through
  // DeviceState and SetDeviceState.
  kStopped = 0,
  kStreaming = 1,
  kKeptOnRemoval = 2,
  kDetached = 3,
};

class HdCamera {
 public:
  // Virtual so that deleting a camera through an HdCamera pointer also runs the model's own
  // destructor.
  virtual ~HdCamera() = default;

  virtual int32_t Attach(std::string devicePath) = 0;
  virtual int32_t MatchDevicePath(std::string devicePath) = 0;
  virtual int32_t Prepare() = 0;
  virtual int32_t WriteRegister(uint8_t reg, uint8_t value, int32_t unused) = 0;
  virtual int32_t ReservedA(int32_t a, int32_t b, int32_t c) = 0;
  virtual int32_t Sleep(int32_t milliseconds) = 0;
  virtual int32_t Suspend() = 0;
  virtual int32_t Resume() = 0;
  virtual int32_t SetDisplayHWND(platform::WindowHandle window) = 0;
  virtual const char* ModelName() = 0;
  virtual int32_t RecvMemSize() = 0;
  virtual int32_t DataHeadLen() = 0;
  // Returns the raw number rather than the enum, since callers may store values that have no
  // enumerator. Inside the class this name hides the enum, which is why LumenvistaCamera spells
  // the type lv::DeviceState.
  virtual int32_t DeviceState() = 0;
  virtual void SetDeviceState(int32_t state) = 0;
  virtual int32_t DeviceProduct() = 0;
  virtual int32_t DeviceVendor() = 0;
  virtual int32_t DeviceBcd() = 0;
  virtual int32_t GetImageChannels() = 0;
  virtual int32_t GetRawBayerPattern() = 0;
  virtual int32_t SetDefaultConfiguration() = 0;
  virtual int32_t SetResolution(int32_t index, int32_t flag) = 0;
  virtual int32_t GetResolution() = 0;
  virtual int32_t GetResolutionCount() = 0;
  virtual const char* GetResItemName(int32_t index) = 0;
  virtual int32_t GetResWidth(int32_t index) = 0;
  virtual int32_t GetResHeight(int32_t index) = 0;
  virtual int32_t SetAnaloggain(int32_t gain) = 0;
  virtual int32_t GetAnaloggainRange(int32_t* minimum, int32_t* maximum, int32_t* step) = 0;
  virtual int32_t GetAnaloggain() = 0;
  virtual void RefreshExposureLimits() = 0;
  virtual int32_t SetExposure(float milliseconds) = 0;
  virtual int32_t GetExposureRange(float* minimum, float* maximum, float* step) = 0;
  virtual float GetExposure() = 0;
  virtual int32_t GetRawSize(int32_t* width, int32_t* height) = 0;
  virtual int32_t GetRawDepthState(int32_t* state) = 0;
  virtual int32_t GetRawDepth() = 0;
  virtual int32_t SetRawDepth(int32_t depth) = 0;
  // LumenvistaCamera accepts no buffer smaller than a full-size raw frame: 1920 * 1080 * 3 + 2048
  // = 6222848 bytes.
  virtual int32_t GetRawData(void* buffer, int32_t size) = 0;
  // May run on a different thread from the setters. LumenvistaCamera holds its decode lock for the
  // whole call, so switching auto exposure meanwhile has to wait.
  virtual int32_t DecodeFrame(void* source, void* destination) = 0;
  virtual int32_t SetRoi(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual int32_t GetRoi(int32_t* x, int32_t* y, int32_t* width, int32_t* height) = 0;
  virtual int32_t SetRoiState(uint8_t on) = 0;
  virtual int32_t GetRoiState(uint8_t* on) = 0;
  // Adjusts a software tone curve for one channel, 0 to 2, whereas SetGamma picks one of the
  // device's own selections.
  virtual void SetGammaEx(int32_t gamma, int32_t channel) = 0;
  virtual void SetGamma(int32_t selection) = 0;
  virtual int32_t GetGammaEx(int32_t channel) = 0;
  virtual int32_t GetGamma() = 0;
  virtual int32_t GetGammaRangeEx(int32_t* minimum, int32_t* maximum, int32_t* step,
                                  int32_t channel) = 0;
  virtual int32_t GetGammaRange(int32_t* minimum, int32_t* maximum, int32_t* step) = 0;
  virtual void SetContrast(int32_t contrast) = 0;
  virtual int32_t GetContrast() = 0;
  virtual int32_t GetContrastRange(int32_t* minimum, int32_t* maximum, int32_t* step) = 0;
  virtual void SetSaturation(int32_t saturation) = 0;
  virtual int32_t GetSaturation() = 0;
  virtual int32_t GetSaturationRange(int32_t* minimum, int32_t* maximum, int32_t* step) = 0;
  // LumenvistaCamera ignores gain2 and checks the other two separately, so one can be taken while
  // the other is refused.
  virtual void SetChannelGain(int32_t gain1, int32_t gain2, int32_t gain3) = 0;
  virtual int32_t GetChannelGain(int32_t* gain1, int32_t* gain2, int32_t* gain3) = 0;
  virtual int32_t GetChannelGainRange(int32_t* minimum, int32_t* maximum, int32_t* step) = 0;
  virtual void SetFlip(int32_t mode) = 0;
  virtual int32_t GetFlip() = 0;
  virtual void SetMonochrome(uint8_t on) = 0;
  virtual int32_t GetMonochrome(uint8_t* on) = 0;
  virtual void SetColorEnhancement(uint8_t on) = 0;
  virtual int32_t GetColorEnhancement(uint8_t* on) = 0;
  virtual void SetAutoExposure(uint8_t on) = 0;
  virtual int32_t GetAutoExposure(uint8_t* on) = 0;
  virtual void SetAETarget(int32_t target) = 0;
  virtual int32_t GetAETarget() = 0;
  virtual int32_t GetAETargetRange(int32_t* minimum, int32_t* maximum, int32_t* step) = 0;
  virtual void SetHistogramState(uint8_t on) = 0;
  virtual int32_t GetHistogramState(uint8_t* on) = 0;
  // The setter only stages a table under the table lock; a decode commits it, so a frame never
  // sees a half-written table.
  virtual int32_t SetStretchEx(int32_t low, int32_t high, uint8_t automatic, int32_t channel) = 0;
  virtual int32_t GetStretchEx(int32_t* low, int32_t* high, uint8_t* automatic,
                               int32_t channel) = 0;
  virtual int32_t GetStretchRangeEx(int32_t* minimum, int32_t* maximum, int32_t* step,
                                    int32_t channel) = 0;
  virtual int32_t GetCurrentConfiguration(std::string configPath) = 0;
  virtual int32_t SaveConfiguration(int32_t set, std::string configPath) = 0;
  virtual int32_t LoadConfiguration(int32_t set, std::string configPath) = 0;
  virtual int32_t GetFlatfieldState(uint8_t* on) = 0;
  // Only flips the switch. With no reference from CalcFlatfield, the division step leaves frames
  // unchanged.
  virtual void SetFlatfieldState(uint8_t on) = 0;
  // Copies the frame into an 8-bit reference, so the buffer is not needed after the call. Samples
  // wider than 8 bits keep their high byte: 0x1234 becomes 0x12. A nonzero flag or a refused
  // buffer leaves the earlier reference in place.
  virtual int32_t CalcFlatfield(void* buffer, uint8_t flag) = 0;
  virtual int32_t GetWhiteBalance(uint8_t* on) = 0;
  virtual int32_t CalcWhiteBalance(int32_t unused1, int32_t unused2) = 0;
  virtual void ReservedB(int32_t a, int32_t b) = 0;
  virtual void SetImageFormat(int32_t formatBits) = 0;
  virtual int32_t GetImageFormat(int32_t* formatBits) = 0;
  // Leaves a pending save that a later decode carries out with its image, while SaveFile takes its
  // pixels from the buffer passed in.
  virtual int32_t SaveImage(std::string fileBase, int32_t resolutionIndex) = 0;
  virtual int32_t SaveFile(void* buffer, std::string fileBase, int32_t formatBits) = 0;
  virtual int32_t GetPointIntensity(int32_t x, int32_t y, void* buffer) = 0;

  // Beside the 88: the stream the extension's functions reach, or null for
  // a model that has none (they then answer HD_E_UNSUPPORTED).
  virtual FrameStream* Stream() { return nullptr; }
};

// A camera's device state, named.
inline DeviceState StateOf(HdCamera& camera) {
  // The enum has int32_t as its fixed underlying type, so converting any stored number is well
  // defined. The result may equal none of the four enumerators, so a switch over it needs a
  // default.
  return static_cast<DeviceState>(camera.DeviceState());
}

}  // namespace lv
