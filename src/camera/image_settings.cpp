// Image settings the camera carries out itself (gamma selection, contrast,
// saturation, colour gains, monochrome), white balance, and the settings
// this model only stores or does not support.
#include "camera/lumenvista_camera.h"

namespace lv {

namespace sensor = hardware::sensor;

// A selection outside 0..2 is dropped without a report: 3 leaves both the field and the sensor as
// they were. Unlike SetContrast, repeating the current selection writes the sensor again.
void LumenvistaCamera::SetGamma(int32_t selection) {
  if (selection < 0 || selection > 2) return;
  gammaSelection_ = static_cast<uint8_t>(selection);
  WriteSensor(sensor::kGammaSelection, static_cast<uint8_t>(selection));
}

int32_t LumenvistaCamera::GetGamma() {
  // The cast changes nothing for 0..2, but a stored byte of 128 or more comes back negative, 200
  // as -56.
  return static_cast<int8_t>(gammaSelection_);
}

int32_t LumenvistaCamera::GetGammaRange(int32_t* minimum, int32_t* maximum, int32_t* step) {
  // These limits repeat the check in SetGamma, so the two must change together.
  Put(minimum, 0);
  Put(maximum, 2);
  Put(step, 1);
  return 0;
}

void LumenvistaCamera::SetContrast(int32_t contrast) {
  // The range is tested on the full 32-bit value, before the narrowing: 256 is refused instead of
  // wrapping to 0. An unchanged value costs no sensor write.
  if (!InRange(contrast_, contrast) || contrast == contrast_.value) return;
  contrast_.value = static_cast<uint8_t>(contrast);
  WriteSensor(sensor::kContrast, static_cast<uint8_t>(contrast));
}

int32_t LumenvistaCamera::GetContrast() {
  return contrast_.value;
}

int32_t LumenvistaCamera::GetContrastRange(int32_t* minimum, int32_t* maximum, int32_t* step) {
  PutRange(contrast_, minimum, maximum, step);
  return 0;
}

void LumenvistaCamera::SetSaturation(int32_t saturation) {
  if (saturation_.supported == 0) return;
  if (!InRange(saturation_, saturation) || saturation == saturation_.value) return;
  saturation_.value = static_cast<uint8_t>(saturation);
  WriteSensor(sensor::kSaturation, static_cast<uint8_t>(saturation));
}

int32_t LumenvistaCamera::GetSaturation() {
  return saturation_.supported == 0 ? int32_t{HD_E_UNSUPPORTED} : saturation_.value;
}

int32_t LumenvistaCamera::GetSaturationRange(int32_t* minimum, int32_t* maximum, int32_t* step) {
  if (saturation_.supported == 0) return HD_E_UNSUPPORTED;
  PutRange(saturation_, minimum, maximum, step);
  return 0;
}

void LumenvistaCamera::SetChannelGain(int32_t gain1, int32_t gain2, int32_t gain3) {
  (void)gain2;  // fixed at 50 in this model
  // The first gain's flag answers for all three gains, here and in both queries.
  if (channelGain1_.supported == 0) return;
  // Each gain is judged alone, so one out of range does not hold back the other. An equal value is
  // still written.
  if (InRange(channelGain3_, gain3)) {
    channelGain3_.value = static_cast<uint8_t>(gain3);
    WriteSensor(sensor::kChannelGain3, static_cast<uint8_t>(gain3));
  }
  if (InRange(channelGain1_, gain1)) {
    channelGain1_.value = static_cast<uint8_t>(gain1);
    WriteSensor(sensor::kChannelGain1, static_cast<uint8_t>(gain1));
  }
}

int32_t LumenvistaCamera::GetChannelGain(int32_t* gain1, int32_t* gain2, int32_t* gain3) {
  if (channelGain1_.supported == 0) return HD_E_UNSUPPORTED;
  Put(gain1, channelGain1_.value);
  Put(gain2, channelGain2_.value);
  Put(gain3, channelGain3_.value);
  return 0;
}

int32_t LumenvistaCamera::GetChannelGainRange(int32_t* minimum, int32_t* maximum, int32_t* step) {
  if (channelGain1_.supported == 0) return HD_E_UNSUPPORTED;
  PutRange(channelGain1_, minimum, maximum, step);
  return 0;
}

void LumenvistaCamera::SetMonochrome(uint8_t on) {
  // No field keeps this state; GetMonochrome asks the sensor for it.
  WriteSensor(sensor::kMonochrome, on != 0 ? sensor::kOn : sensor::kOff);
}

int32_t LumenvistaCamera::GetMonochrome(uint8_t* on) {
  const uint8_t value = ReadSensor(sensor::kMonochrome, sensor::kOff);
  // Only the exact kOn value counts as on; any other reading gives 0.
  if (on != nullptr) *on = value == sensor::kOn ? 1 : 0;
  return 0;
}

void LumenvistaCamera::SetColorEnhancement(uint8_t on) {
  (void)on;
}

int32_t LumenvistaCamera::GetColorEnhancement(uint8_t* on) {
  (void)on;
  return HD_E_UNSUPPORTED;
}

void LumenvistaCamera::SetHistogramState(uint8_t on) {
  // The byte is kept as given, so 5 reads back as 5.
  histogramState_ = on;
}

int32_t LumenvistaCamera::GetHistogramState(uint8_t* on) {
  if (on != nullptr) *on = histogramState_;
  return 0;
}

int32_t LumenvistaCamera::CalcWhiteBalance(int32_t unused1, int32_t unused2) {
  (void)unused1;
  (void)unused2;
  // The order matters: start the balance, let it settle, then read the gains, or the fields could
  // take values from before it finished.
  WriteSensor(sensor::kWhiteBalance, sensor::kOn);
  Sleep(hardware::settle::kWhiteBalanceMs);
  // The device's gains are taken as they come, even outside 0..99.
  channelGain1_.value = ReadSensor(sensor::kChannelGain1, channelGain1_.value);
  // GetChannelGain then reports the gains read here, yet SetChannelGain drops one that lies
  // outside its range when it is handed back.
  channelGain3_.value = ReadSensor(sensor::kChannelGain3, channelGain3_.value);
  return 0;
}

int32_t LumenvistaCamera::GetWhiteBalance(uint8_t* on) {
  // This reads the same register that CalcWhiteBalance writes to start a balance.
  const uint8_t value = ReadSensor(sensor::kWhiteBalance, sensor::kOff);
  if (on != nullptr) *on = value == sensor::kOn ? 1 : 0;
  return 0;
}

}  // namespace lv
