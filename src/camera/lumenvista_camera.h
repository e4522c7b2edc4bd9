// LumenvistaCamera: the one camera model. Its state and defaults, and the
// operations of every concern of the camera, each in a file of its own:
//   camera_state.cpp     construction, the queries that only read state
//                        (identity, sizes, resolution table, ranges, ROI
//                        state, flip, image format, frame info), the
//                        software tone curves (gamma curves, stretch
//                        settings, committing a staged table)
//   register_control.cpp sensor transfers, write register, sleep, analog
//                        gain, exposure and its limits, auto exposure and
//                        its target, default configuration
//   acquisition.cpp      destruction, attach, resume/suspend, display
//                        window, resolution, raw frames, region of interest,
//                        row workers
//   image_settings.cpp   device-side image settings (gamma selection,
//                        contrast, saturation, channel gains, monochrome),
//                        colour enhancement, histogram state, white balance
//   decode.cpp           the decode in its stages and the stretch
//   flat_field.cpp       flat-field state, reference, working copy, division
//   saving.cpp           the deferred save, saving a frame buffer, point
//                        intensity
//   configuration.cpp    configuration sets on disk
//
// Threads: the operations run on their callers' threads. The settings
// belong to whoever drives the camera and take no lock; what a decode (on
// any thread) shares with the setters is atomic or guarded by one of the
// three locks at the end, as noted at each field.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "camera/camera_services.h"
#include "camera/controls.h"
#include "camera/frame_stream.h"
#include "camera/hd_camera.h"
#include "capture/capture.h"
#include "hardware/sensor_registers.h"
#include "hardware/settle_times.h"
#include "hardware/usb_identity.h"
#include "imaging/decode_pass.h"
#include "imaging/frame_checks.h"
#include "imaging/frame_header.h"
#include "parallel/row_workers.h"

namespace lv {

struct ConfigurationSet;

inline constexpr int kHeaderLength = 512;
// The smallest buffer get raw data accepts: a full-size raw frame.
inline constexpr int kReceiveSize = 1920 * 1080 * 3 + 2048;
// What the camera reports to the application: also room for the
// statistics behind the pixels of a decoded full-size frame.
inline constexpr int kReportedRecvMemSize = kHeaderLength + 1920 * 1080 * 3 + 4128;
inline constexpr int kStatisticsBytes = 4128;
// Frame buffers are checked against the size reported here.
static_assert(kReportedRecvMemSize == kFrameBlockBytes);
inline constexpr int kEnlargedWidth = 3264;
inline constexpr int kEnlargedHeight = 1836;

class LumenvistaCamera : public HdCamera, public FrameStream {
 public:
  // Works through `services`, which outlive the camera.
  explicit LumenvistaCamera(const CameraServices& services);
  ~LumenvistaCamera() override;
  LumenvistaCamera(const LumenvistaCamera&) = delete;
  LumenvistaCamera& operator=(const LumenvistaCamera&) = delete;

  int32_t Attach(std::string devicePath) override;
  int32_t MatchDevicePath(std::string devicePath) override;
  int32_t Prepare() override;
  int32_t WriteRegister(uint8_t reg, uint8_t value, int32_t unused) override;
  int32_t ReservedA(int32_t a, int32_t b, int32_t c) override;
  int32_t Sleep(int32_t milliseconds) override;
  int32_t Suspend() override;
  int32_t Resume() override;
  int32_t SetDisplayHWND(platform::WindowHandle window) override;
  const char* ModelName() override;
  int32_t RecvMemSize() override;
  int32_t DataHeadLen() override;
  int32_t DeviceState() override;
  void SetDeviceState(int32_t state) override;
  int32_t DeviceProduct() override;
  int32_t DeviceVendor() override;
  int32_t DeviceBcd() override;
  int32_t GetImageChannels() override;
  int32_t GetRawBayerPattern() override;
  int32_t SetDefaultConfiguration() override;
  int32_t SetResolution(int32_t index, int32_t flag) override;
  int32_t GetResolution() override;
  int32_t GetResolutionCount() override;
  const char* GetResItemName(int32_t index) override;
  int32_t GetResWidth(int32_t index) override;
  int32_t GetResHeight(int32_t index) override;
  int32_t SetAnaloggain(int32_t gain) override;
  int32_t GetAnaloggainRange(int32_t* minimum, int32_t* maximum, int32_t* step) override;
  int32_t GetAnaloggain() override;
  void RefreshExposureLimits() override;
  int32_t SetExposure(float milliseconds) override;
  int32_t GetExposureRange(float* minimum, float* maximum, float* step) override;
  float GetExposure() override;
  int32_t GetRawSize(int32_t* width, int32_t* height) override;
  int32_t GetRawDepthState(int32_t* state) override;
  int32_t GetRawDepth() override;
  int32_t SetRawDepth(int32_t depth) override;
  int32_t GetRawData(void* buffer, int32_t size) override;
  int32_t DecodeFrame(void* source, void* destination) override;
  int32_t SetRoi(int32_t x, int32_t y, int32_t width, int32_t height) override;
  int32_t GetRoi(int32_t* x, int32_t* y, int32_t* width, int32_t* height) override;
  int32_t SetRoiState(uint8_t on) override;
  int32_t GetRoiState(uint8_t* on) override;
  void SetGammaEx(int32_t gamma, int32_t channel) override;
  void SetGamma(int32_t selection) override;
  int32_t GetGammaEx(int32_t channel) override;
  int32_t GetGamma() override;
  int32_t GetGammaRangeEx(int32_t* minimum, int32_t* maximum, int32_t* step,
                          int32_t channel) override;
  int32_t GetGammaRange(int32_t* minimum, int32_t* maximum, int32_t* step) override;
  void SetContrast(int32_t contrast) override;
  int32_t GetContrast() override;
  int32_t GetContrastRange(int32_t* minimum, int32_t* maximum, int32_t* step) override;
  void SetSaturation(int32_t saturation) override;
  int32_t GetSaturation() override;
  int32_t GetSaturationRange(int32_t* minimum, int32_t* maximum, int32_t* step) override;
  void SetChannelGain(int32_t gain1, int32_t gain2, int32_t gain3) override;
  int32_t GetChannelGain(int32_t* gain1, int32_t* gain2, int32_t* gain3) override;
  int32_t GetChannelGainRange(int32_t* minimum, int32_t* maximum, int32_t* step) override;
  void SetFlip(int32_t mode) override;
  int32_t GetFlip() override;
  void SetMonochrome(uint8_t on) override;
  int32_t GetMonochrome(uint8_t* on) override;
  void SetColorEnhancement(uint8_t on) override;
  int32_t GetColorEnhancement(uint8_t* on) override;
  void SetAutoExposure(uint8_t on) override;
  int32_t GetAutoExposure(uint8_t* on) override;
  void SetAETarget(int32_t target) override;
  int32_t GetAETarget() override;
  int32_t GetAETargetRange(int32_t* minimum, int32_t* maximum, int32_t* step) override;
  void SetHistogramState(uint8_t on) override;
  int32_t GetHistogramState(uint8_t* on) override;
  int32_t SetStretchEx(int32_t low, int32_t high, uint8_t automatic, int32_t channel) override;
  int32_t GetStretchEx(int32_t* low, int32_t* high, uint8_t* automatic, int32_t channel) override;
  int32_t GetStretchRangeEx(int32_t* minimum, int32_t* maximum, int32_t* step,
                            int32_t channel) override;
  int32_t GetCurrentConfiguration(std::string configPath) override;
  int32_t SaveConfiguration(int32_t set, std::string configPath) override;
  int32_t LoadConfiguration(int32_t set, std::string configPath) override;
  int32_t GetFlatfieldState(uint8_t* on) override;
  void SetFlatfieldState(uint8_t on) override;
  int32_t CalcFlatfield(void* buffer, uint8_t flag) override;
  int32_t GetWhiteBalance(uint8_t* on) override;
  int32_t CalcWhiteBalance(int32_t unused1, int32_t unused2) override;
  void ReservedB(int32_t a, int32_t b) override;
  void SetImageFormat(int32_t formatBits) override;
  int32_t GetImageFormat(int32_t* formatBits) override;
  int32_t SaveImage(std::string fileBase, int32_t resolutionIndex) override;
  int32_t SaveFile(void* buffer, std::string fileBase, int32_t formatBits) override;
  int32_t GetPointIntensity(int32_t x, int32_t y, void* buffer) override;

  // The model's own operations, called only by itself.
  virtual void ApplyStretchCurves(const ImageRef& image);
  virtual void ApplyFlatField(const ImageRef& image);
  virtual void CommitStagedTable(ByteControl& control, int32_t length);
  virtual void FillFrameInfo(HdFrameHeader* header);

  // The stream the extension reaches (see FrameStream).
  FrameStream* Stream() override { return this; }
  int32_t GrabWithFacts(void* buffer, int32_t size, platform::FrameFacts* facts) override;
  int32_t Wait(void* buffer, int32_t size, std::chrono::steady_clock::time_point deadline,
               platform::FrameFacts* facts) override;
  capture::NewestFrame::Take TakenBytes(uint8_t* destination, size_t capacity,
                                        size_t* length) override;
  bool ListFormats(std::vector<capture::StreamFormat>* formats) override;
  void ChooseFormat(const capture::FormatChoice& choice) override { formatChoice_ = choice; }
  capture::FormatChoice ChosenFormat() const override { return formatChoice_; }
  bool FormatInUse(capture::StreamInUse* format) const override;
  void SetFixedWaits(bool on) override { fixedWaits_ = on; }
  bool FixedWaits() const override { return fixedWaits_; }
  bool SetWorkerCount(int count) override { return SetWorkers(count); }
  int WorkerCount() const override { return workers_.Count(); }
  bool SetQueueLength(int frames) override;
  int QueueLength() const override;
  bool SetFrameCallback(const capture::CallbackTarget& target) override;
  capture::FrameCallback::Removal ClearFrameCallback() override;

  // Settings of the library itself, not of the device.
  // How many threads share the pixel work of a grab and a decode, the
  // calling thread included, named `threadName`; 1 (the default) starts no
  // thread. False, with the count unchanged, outside
  // 1..RowWorkers::kMaxWorkers.
  bool SetWorkers(int count, const char* threadName = "lv-rows");
  // The fixed waits before every grab and every decode.
  static constexpr int kFixedWaitMs = 10;
  // LV_E_STOPPED: a grab of a camera that does not stream.
  static constexpr int32_t kNotStreaming = LV_E_STOPPED;

  // Read-only views for tests and tools of the library itself.
  const ByteControl& GammaCurveControl(int channel) const { return gammaCurve_[channel]; }
  const ByteControl& StretchControl(int channel) const { return stretch_[channel]; }
  int32_t StretchLowLimit() const { return stretchLow_; }
  int32_t StretchHighLimit() const { return stretchHigh_; }
  const std::string& DevicePath() const { return devicePath_; }

 private:
  const ResolutionEntry& CurrentResolution() const;
  // Resumed, and its stream runs: it has not ended by itself.
  bool Streams() const;
  // GrabWithFacts taking the oldest frame waiting (frames in order) or the
  // newest (as HdGetRawData always did).
  int32_t GrabRaw(void* buffer, int32_t size, platform::FrameFacts* facts,
                  capture::NewestFrame::Pick pick);
  // The grab into a checked buffer, once a frame may be there: 0 or -3.
  int32_t TakeRawFrame(void* buffer, int32_t size, platform::FrameFacts* info,
                       capture::NewestFrame::Pick pick);
  // Tells the frames what was just written to the sensor.
  void NoteSensorSettings() const;
  bool ChannelInRange(int32_t channel) const { return channel >= 0 && channel <= 2; }
  void WriteSensor(uint8_t reg, uint8_t value);
  uint8_t ReadSensor(uint8_t reg, uint8_t previous);
  // A 16-bit quantity, high register first; a failed read of either byte
  // keeps that byte of `previous`.
  void WriteSensor16(hardware::RegisterPair reg, int32_t value);
  uint16_t ReadSensor16(hardware::RegisterPair reg, uint16_t previous);
  void SaveForEachFormatBit(const ImageRef& image);
  void RunDeferredSave(const ImageRef& image);
  // The stages of a decode (decode.cpp): the frames it takes, the staged
  // tables committed, and the pixel work, which reports whether it applied
  // the stretch too.
  struct StretchPlan;
  static bool Decodable(void* source, void* destination);
  StretchPlan CommitTables();
  bool PixelPass(const uint8_t* source, const ImageRef& image, const StretchPlan& stretch,
                 HdFrameStatistics* stats);
  void UpdateStretchTables(const HdFrameStatistics& stats, const bool automatic[3], int channels);
  void ApplyLoadedSettings(const ConfigurationSet& set);
  // Stores the rectangle held inside the current resolution's frame (x and
  // y at least 8 pixels inside, sizes at least 8 and cut to the frame, then
  // reduced to multiples of 4, 2, 4, 2).
  void StoreRoiInFrame(int32_t x, int32_t y, int32_t width, int32_t height);
  // While the region is enabled, holds the stored rectangle inside the
  // current frame, so that what the queries report is what is delivered.
  void FitEnabledRoi();
  // The flat-field working copy at this size (built or resized from the
  // reference as needed), or an empty image. Called with the flat-field
  // lock held.
  ImageRef PrepareFlatField(int width, int height);

  const CameraServices services_;

  // Identity, set by attach.
  uint16_t vendorId_ = hardware::kUsbVendorId;
  uint16_t productId_ = hardware::kUsbProductId;
  uint16_t bcdDevice_ = hardware::kUsbRelease;
  std::string modelName_ = hardware::kProductName;
  uint32_t headerLength_ = kHeaderLength;
  uint32_t receiveSize_ = kReceiveSize;
  lv::DeviceState deviceState_ = lv::DeviceState::kStopped;
  int32_t imageChannels_ = 3;
  int32_t bayerPattern_ = 5;
  NumericControl resolution_{0, 0, 2, 1};
  NumericControl rawDepth_{8, 8, 16, 8};
  NumericControl analogGain_{20, 0, 128, 1};
  NumericControl exposure_{20, 0, hardware::sensor::kExposureMaximumLimited, 1};
  uint16_t roiX_ = 0;
  uint16_t roiY_ = 0;
  uint16_t roiWidth_ = 0;
  uint16_t roiHeight_ = 0;
  uint8_t roiEnabled_ = 0;
  // Deferred save, under decodeLock_.
  uint8_t enlargeOnSave_ = 0;
  int32_t extraSaveSizes_ = 1;
  int16_t saveTargetWidth_ = 0;
  int16_t saveTargetHeight_ = 0;
  // The atomics are read by decodes that may run on another thread than
  // the setters.
  std::atomic<int8_t> flipMode_{0};
  uint8_t gammaSelection_ = 0;
  std::atomic<int16_t> imageFormat_{8};
  uint8_t spare1_ = 0;
  uint8_t autoExposure_ = 0;
  std::atomic<uint8_t> flatFieldEnabled_{0};
  uint8_t flatFieldRefresh_ = 0;  // flatFieldLock_
  uint8_t histogramState_ = 0;
  uint8_t spare2_ = 0;
  uint8_t savePending_ = 0;  // decodeLock_
  std::string devicePath_;
  std::string saveFileName_;  // decodeLock_
  ByteControl contrast_;
  ByteControl saturation_;
  ByteControl channelGain1_;
  ByteControl channelGain2_;
  ByteControl channelGain3_;
  ByteControl aeTarget_;
  // Value, limits, staged table and changed flag under tableLock_; the
  // active table under decodeLock_ (a commit holds both).
  std::array<ByteControl, 3> stretch_;
  std::array<ByteControl, 3> gammaCurve_;
  OwnedImage flatFieldReference_;                     // flatFieldLock_
  OwnedImage flatFieldWorking_;                       // flatFieldLock_
  int32_t stretchLow_ = 0;                            // decodeLock_
  int32_t stretchHigh_ = 255;                         // decodeLock_
  std::unique_ptr<DecodeWorkspace> decodeWorkspace_;  // decodeLock_

  // The table lock guards what the tone-curve setters stage; the decode
  // lock is held for a whole decode, by the auto-exposure switch (which
  // rebuilds the active stretch tables) and by arming a still; the
  // flat-field lock guards the reference and its working copy. Taken in
  // this order: decode, then table or flat field.
  std::mutex tableLock_;
  std::mutex decodeLock_;
  std::mutex flatFieldLock_;

  RowWorkers workers_;
  std::atomic<bool> fixedWaits_{true};
  capture::FormatChoice formatChoice_;
};

}  // namespace lv
