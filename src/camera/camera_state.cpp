// Construction, the queries that only read state, and the software
// tone-curve settings.
#include <cstring>

#include "camera/lumenvista_camera.h"
#include "imaging/tone_curves.h"

namespace lv {
namespace {

// Leaves the tables and the changed flag at their defaults. The constructor attaches tables to the
// stretch and gamma controls only, and CommitStagedTable returns early for a control that has
// none.
ByteControl MakeControl(uint8_t value, uint8_t minimum, uint8_t maximum, uint8_t step,
                        bool supported) {
  ByteControl c;
  c.value = value;
  c.minimum = minimum;
  c.maximum = maximum;
  c.step = step;
  c.supported = supported ? 1 : 0;
  return c;
}

}  // namespace

LumenvistaCamera::LumenvistaCamera(const CameraServices& services)
    : services_(services),
      contrast_(MakeControl(8, 0, 15, 1, true)),
      saturation_(MakeControl(6, 0, 15, 1, true)),
      channelGain1_(MakeControl(50, 0, 99, 1, true)),
      channelGain2_(MakeControl(50, 50, 50, 0, false)),
      channelGain3_(MakeControl(50, 0, 99, 1, true)),
      aeTarget_(MakeControl(12, 0, 15, 1, false)) {
  // The gamma selection has no value of its own until a default
  // configuration, a load or a set; start where the device starts.
  gammaSelection_ = 1;
  // In a stretch control, value is the automatic flag (0 is manual), while minimum and maximum
  // hold the current low and high bounds rather than limits for value. The 512 bytes hold two
  // curves of 256 entries, the active one and the staged one. Both are built here, so either can
  // be read before the first SetStretchEx.
  for (auto& s : stretch_) {
    s = MakeControl(0, 0, 255, 1, true);
    s.tables = std::make_unique<std::array<uint8_t, 512>>();
    BuildStretchCurve(0, 255, s.Active(), 256);
    BuildStretchCurve(0, 255, s.Staged(), 256);
  }
  // Here minimum and maximum are real limits: SetGammaEx ignores a gamma outside 20 to 150. Both
  // curves are built for the starting value 100, because setting 100 again counts as unchanged and
  // would build nothing.
  for (auto& g : gammaCurve_) {
    g = MakeControl(100, 20, 150, 1, true);
    g.tables = std::make_unique<std::array<uint8_t, 512>>();
    BuildGammaCurve(100, g.Active(), 256);
    BuildGammaCurve(100, g.Staged(), 256);
  }
}

const ResolutionEntry& LumenvistaCamera::CurrentResolution() const {
  // An index past the table falls back to row 0, so callers get a valid row without checking for
  // themselves.
  const size_t index = resolution_.value < kResolutionTable.size() ? resolution_.value : 0;
  return kResolutionTable[index];
}

int32_t LumenvistaCamera::ReservedA(int32_t a, int32_t b, int32_t c) {
  (void)a;
  (void)b;
  (void)c;
  return 0;
}

void LumenvistaCamera::ReservedB(int32_t a, int32_t b) {
  (void)a;
  (void)b;
}

const char* LumenvistaCamera::ModelName() {
  return modelName_.c_str();
}
int32_t LumenvistaCamera::RecvMemSize() {
  return kReportedRecvMemSize;
}
// Also the offset of the first pixel in a grabbed buffer: TakeRawFrame writes the block header at
// the start and the pixels this many bytes after it.
int32_t LumenvistaCamera::DataHeadLen() {
  return static_cast<int32_t>(headerLength_);
}
int32_t LumenvistaCamera::DeviceState() {
  // A stream that ended by itself (the camera went away) no longer
  // streams, though nothing has stopped it yet.
  if (deviceState_ == lv::DeviceState::kStreaming && !Streams()) {
    // Only the answer changes. deviceState_ stays kStreaming, so the destructor still calls
    // Suspend and stops the capture.
    return static_cast<int32_t>(lv::DeviceState::kStopped);
  }
  return static_cast<int32_t>(deviceState_);
}
// Records the state without starting or stopping anything; Resume and Suspend do that and set the
// same field. Streams, Wait and the destructor act on what is stored here.
void LumenvistaCamera::SetDeviceState(int32_t state) {
  deviceState_ = static_cast<lv::DeviceState>(state);
}
int32_t LumenvistaCamera::DeviceProduct() {
  return productId_;
}
int32_t LumenvistaCamera::DeviceVendor() {
  return vendorId_;
}
int32_t LumenvistaCamera::DeviceBcd() {
  return bcdDevice_;
}
int32_t LumenvistaCamera::GetImageChannels() {
  return imageChannels_;
}
int32_t LumenvistaCamera::GetRawBayerPattern() {
  return bayerPattern_;
}

int32_t LumenvistaCamera::GetResolution() {
  return resolution_.value;
}
int32_t LumenvistaCamera::GetResolutionCount() {
  return resolution_.maximum;
}

const char* LumenvistaCamera::GetResItemName(int32_t index) {
  // The maximum is a count, so the last valid index is one below it, the same test as in
  // SetResolution.
  if (index < resolution_.minimum || index > resolution_.maximum - 1) return nullptr;
  return kResolutionTable[static_cast<size_t>(index)].name;
}

int32_t LumenvistaCamera::GetResWidth(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= kResolutionTable.size()) return 0;
  return kResolutionTable[static_cast<size_t>(index)].width;
}

int32_t LumenvistaCamera::GetResHeight(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= kResolutionTable.size()) return 0;
  return kResolutionTable[static_cast<size_t>(index)].height;
}

int32_t LumenvistaCamera::GetAnaloggainRange(int32_t* minimum, int32_t* maximum, int32_t* step) {
  Put(minimum, analogGain_.minimum);
  Put(maximum, analogGain_.maximum);
  Put(step, analogGain_.step);
  return 0;
}

int32_t LumenvistaCamera::GetAnaloggain() {
  return analogGain_.value;
}

int32_t LumenvistaCamera::GetExposureRange(float* minimum, float* maximum, float* step) {
  // Exposure is held in tenths of the unit callers see, so minimum, maximum and step are all
  // scaled by 0.1. A stored count of 125 is reported by GetExposure as 12.5.
  if (minimum != nullptr) *minimum = static_cast<float>(exposure_.minimum * 0.1f);
  if (maximum != nullptr) *maximum = static_cast<float>(exposure_.maximum * 0.1f);
  if (step != nullptr) *step = static_cast<float>(exposure_.step * 0.1f);
  return 0;
}

float LumenvistaCamera::GetExposure() {
  return static_cast<float>(exposure_.value) / 10.0f;
}

int32_t LumenvistaCamera::GetRawSize(int32_t* width, int32_t* height) {
  const ResolutionEntry& r = CurrentResolution();
  Put(width, r.width);
  Put(height, r.height);
  return 0;
}

int32_t LumenvistaCamera::GetRawDepthState(int32_t* state) {
  (void)state;
  return HD_E_UNSUPPORTED;
}

int32_t LumenvistaCamera::GetRawDepth() {
  return rawDepth_.value;
}

int32_t LumenvistaCamera::SetRawDepth(int32_t depth) {
  (void)depth;
  return HD_E_UNSUPPORTED;
}

int32_t LumenvistaCamera::SetRoiState(uint8_t on) {
  // The flag has to be stored first, since FitEnabledRoi does nothing while it is 0. Switching on
  // refits the stored rectangle to the current resolution: in a frame 1280 wide, a stored x of
  // 1600 becomes 1272 and the width shrinks to 8. Switching off keeps the rectangle for later.
  roiEnabled_ = on;
  FitEnabledRoi();
  return 0;
}

int32_t LumenvistaCamera::GetRoiState(uint8_t* on) {
  if (on != nullptr) *on = roiEnabled_;
  return 0;
}

void LumenvistaCamera::SetFlip(int32_t mode) {
  flipMode_ = static_cast<int8_t>(mode);
}
int32_t LumenvistaCamera::GetFlip() {
  return flipMode_;
}

int32_t LumenvistaCamera::GetAutoExposure(uint8_t* on) {
  if (on != nullptr) *on = autoExposure_;
  return 0;
}

int32_t LumenvistaCamera::GetAETarget() {
  return aeTarget_.value;
}

int32_t LumenvistaCamera::GetAETargetRange(int32_t* minimum, int32_t* maximum, int32_t* step) {
  // The constructor marks this control unsupported. While it is, the outputs stay untouched,
  // though GetAETarget still returns the stored value.
  if (aeTarget_.supported == 0) return HD_E_UNSUPPORTED;
  PutRange(aeTarget_, minimum, maximum, step);
  return 0;
}

void LumenvistaCamera::SetImageFormat(int32_t formatBits) {
  imageFormat_ = static_cast<int16_t>(formatBits);
}

int32_t LumenvistaCamera::GetImageFormat(int32_t* formatBits) {
  Put(formatBits, imageFormat_);
  return 0;
}

// The values are the camera's at the time of the call, not of the exposure: a gain changed since
// the frame was taken appears here with its new value.
void LumenvistaCamera::FillFrameInfo(HdFrameHeader* header) {
  if (header == nullptr) return;
  header->bayerPattern = static_cast<uint8_t>(GetRawBayerPattern());
  header->reserved25 = 0;
  header->analogGain = analogGain_.value;
  header->reserved28 = 0;
  header->productId = productId_;
  header->vendorId = vendorId_;
  header->bcdDevice = bcdDevice_;
}

// ---- software tone curves ---------------------------------------------

void LumenvistaCamera::CommitStagedTable(ByteControl& control, int32_t length) {
  // The setters build curves in the staged half under this same lock, so the copy can't pick up a
  // half-built one. With no change pending, the active curve is left alone.
  std::lock_guard lock(tableLock_);
  if (control.changed == 0 || !control.tables) return;
  // The length is held to 0..256, the size of one curve: 1024 copies 256 bytes and a negative
  // length copies none.
  std::memcpy(control.Active(), control.Staged(),
              static_cast<size_t>(length < 0 ? 0 : (length > 256 ? 256 : length)));
  control.changed = 0;
}

void LumenvistaCamera::SetGammaEx(int32_t gamma, int32_t channel) {
  if (!ChannelInRange(channel)) return;
  ByteControl& g = gammaCurve_[static_cast<size_t>(channel)];
  std::lock_guard lock(tableLock_);
  // An out-of-range gamma is dropped silently, as there is no result to report it with. An
  // unchanged one skips the rebuild and leaves the changed flag as it was.
  if (gamma < g.minimum || gamma > g.maximum || gamma == g.value) return;
  BuildGammaCurve(gamma, g.Staged(), 256);
  g.value = static_cast<uint8_t>(gamma);
  g.changed = 1;
}

int32_t LumenvistaCamera::GetGammaEx(int32_t channel) {
  if (!ChannelInRange(channel)) return HD_E_ARGUMENT;
  std::lock_guard lock(tableLock_);
  return gammaCurve_[static_cast<size_t>(channel)].value;
}

int32_t LumenvistaCamera::GetGammaRangeEx(int32_t* minimum, int32_t* maximum, int32_t* step,
                                          int32_t channel) {
  if (!ChannelInRange(channel)) return HD_E_ARGUMENT;
  PutRange(gammaCurve_[static_cast<size_t>(channel)], minimum, maximum, step);
  return 0;
}

int32_t LumenvistaCamera::SetStretchEx(int32_t low, int32_t high, uint8_t automatic,
                                       int32_t channel) {
  if (!ChannelInRange(channel)) return HD_E_ARGUMENT;
  ByteControl& s = stretch_[static_cast<size_t>(channel)];
  std::lock_guard lock(tableLock_);
  // Automatic mode ignores low and high and keeps the bounds and the staged curve as they are.
  if (automatic != 0) {
    s.value = 1;
    return 0;
  }
  // Cleared before the bounds are checked, so even a refused call leaves automatic mode.
  s.value = 0;
  // The bounds must differ and lie within 0..255, which also lets them fit the byte fields. The
  // curve becomes active only when CommitStagedTable runs.
  if (low >= 0 && high <= 255 && low < high) {
    BuildStretchCurve(low, high, s.Staged(), 256);
    s.maximum = static_cast<uint8_t>(high);
    s.minimum = static_cast<uint8_t>(low);
    s.changed = 1;
    return 0;
  }
  // Refused bounds are not stored; the curve is staged again from those still held. After 20 and
  // 200, a call with 200 and 100 returns HD_E_ARGUMENT, and GetStretchEx still reports 20 and 200.
  BuildStretchCurve(s.minimum, s.maximum, s.Staged(), 256);
  s.changed = 1;
  return HD_E_ARGUMENT;
}

int32_t LumenvistaCamera::GetStretchEx(int32_t* low, int32_t* high, uint8_t* automatic,
                                       int32_t channel) {
  if (!ChannelInRange(channel)) return HD_E_ARGUMENT;
  const ByteControl& s = stretch_[static_cast<size_t>(channel)];
  std::lock_guard lock(tableLock_);
  Put(low, s.minimum);
  Put(high, s.maximum);
  if (automatic != nullptr) *automatic = s.value != 0 ? 1 : 0;
  return 0;
}

int32_t LumenvistaCamera::GetStretchRangeEx(int32_t* minimum, int32_t* maximum, int32_t* step,
                                            int32_t channel) {
  if (!ChannelInRange(channel)) return HD_E_ARGUMENT;
  // Fixed numbers, because the control's own minimum and maximum hold the current bounds and would
  // give the wrong range.
  Put(minimum, 0);
  Put(maximum, 255);
  Put(step, 1);
  return 0;
}

}  // namespace lv
