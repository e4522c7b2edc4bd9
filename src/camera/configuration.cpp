// Configuration sets on disk. The file at the configuration path holds the
// number of the current set (4 bytes, signed, little-endian); set N lives in
// the path followed by the letter 'a' + N and ".txt", 28 binary bytes.
//
// Sets are numbered 0..25 (the letters a..z): other numbers would put
// characters such as NUL or '/' into the file name, so they are refused
// with -2, as are paths whose set file names would not fit 512 bytes with
// their NUL. A missing or short set file is not loaded, so a first run
// keeps the camera's own settings instead of zero exposure and gain. Files
// are replaced atomically.
#include <cstring>

#include "camera/lumenvista_camera.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace lv {
namespace {

constexpr size_t kSetBytes = 28;
constexpr size_t kMaxConfigPath = 506;

bool SetFileName(int32_t set, const std::string& configPath, std::string* name) {
  if (set < 0 || set > 25 || configPath.size() > kMaxConfigPath) return false;
  *name = configPath;
  name->push_back(static_cast<char>('a' + set));
  *name += ".txt";
  return true;
}

// A file that already names the set is left alone: loading the current
// set, as every start does, then writes nothing, so a program that only
// looks at the camera changes no file (and works on a read-only home).
void WriteCurrentSet(int32_t set, const std::string& configPath) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(set) >> (8 * i));
  }
  std::vector<uint8_t> stored;
  if (platform::Current().files->Read(configPath, 5, &stored) && stored.size() == sizeof bytes &&
      std::memcmp(stored.data(), bytes, sizeof bytes) == 0) {
    return;
  }
  (void)platform::Current().files->WriteAtomically(configPath, bytes, sizeof bytes);
}

void Put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t Get16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

}  // namespace

int32_t LumenvistaCamera::GetCurrentConfiguration(std::string configPath) {
  std::vector<uint8_t> bytes;
  if (!platform::Current().files->Read(configPath, 4, &bytes) || bytes.size() < 4) return 0;
  return static_cast<int32_t>(
      static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
      static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

int32_t LumenvistaCamera::SaveConfiguration(int32_t set, std::string configPath) {
  std::string name;
  if (!SetFileName(set, configPath, &name)) return -2;
  WriteCurrentSet(set, configPath);
  uint8_t b[kSetBytes] = {};
  b[0] = spare1_;
  b[1] = autoExposure_;
  b[2] = spare2_;
  b[3] = roiEnabled_;
  b[4] = gammaSelection_;
  b[5] = contrast_.value;
  b[6] = aeTarget_.value;
  b[7] = saturation_.value;
  b[8] = channelGain1_.value;
  b[9] = channelGain2_.value;
  b[10] = channelGain3_.value;
  b[11] = static_cast<uint8_t>(flipMode_);
  Put16(b + 12, resolution_.value);
  Put16(b + 14, exposure_.value);
  Put16(b + 16, roiX_);
  Put16(b + 18, roiY_);
  Put16(b + 20, roiWidth_);
  Put16(b + 22, roiHeight_);
  Put16(b + 24, static_cast<uint16_t>(imageFormat_));
  Put16(b + 26, analogGain_.value);
  (void)platform::Current().files->WriteAtomically(name, b, sizeof b);
  return 0;
}

int32_t LumenvistaCamera::LoadConfiguration(int32_t set, std::string configPath) {
  std::string name;
  if (!SetFileName(set, configPath, &name)) return -2;
  std::vector<uint8_t> bytes;
  if (!platform::Current().files->Read(name, kSetBytes, &bytes) || bytes.size() < kSetBytes) {
    return 0;
  }
  ApplyLoadedSettings(bytes.data());
  WriteCurrentSet(set, configPath);
  return 0;
}

void LumenvistaCamera::ApplyLoadedSettings(const uint8_t* b) {
  spare1_ = b[0];
  autoExposure_ = b[1];
  spare2_ = b[2];
  roiEnabled_ = b[3];
  gammaSelection_ = b[4];
  contrast_.value = b[5];
  aeTarget_.value = b[6];
  saturation_.value = b[7];
  channelGain1_.value = b[8];
  channelGain2_.value = b[9];
  channelGain3_.value = b[10];
  flipMode_ = static_cast<int8_t>(b[11]);
  const uint16_t loadedResolution = Get16(b + 12);
  const uint16_t loadedExposure = Get16(b + 14);
  roiX_ = Get16(b + 16);
  roiY_ = Get16(b + 18);
  roiWidth_ = Get16(b + 20);
  roiHeight_ = Get16(b + 22);
  imageFormat_ = static_cast<int16_t>(Get16(b + 24));
  const int32_t loadedGain = static_cast<int16_t>(Get16(b + 26));

  SetAETarget(aeTarget_.value);
  SetGamma(static_cast<int8_t>(gammaSelection_));
  // The stored values equal the loaded ones now, so the setters' "only when
  // changed" rule would send nothing: send them directly.
  if (InRange(contrast_, contrast_.value)) {
    WriteSensor(0x43, contrast_.value);
  }
  SetChannelGain(channelGain1_.value, 50, channelGain3_.value);
  if (saturation_.supported != 0 && InRange(saturation_, saturation_.value)) {
    WriteSensor(0x42, saturation_.value);
  }
  if (loadedResolution != resolution_.value) SetResolution(loadedResolution, 1);
  FitEnabledRoi();
  WriteSensor(0x07, autoExposure_ != 0 ? 1 : 0);
  Sleep(200);
  if (autoExposure_ == 0) {
    exposure_.value = loadedExposure;
    // The added half-tenth survives the float and the truncation of set
    // exposure, so exactly the loaded count comes back.
    SetExposure(static_cast<float>(loadedExposure) / 10.0f + 0.005f);
    SetAnaloggain(loadedGain);
  }
}

}  // namespace lv
