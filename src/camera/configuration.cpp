// Configuration sets on disk. The file at the configuration path holds the
// number of the current set (4 bytes, signed, little-endian); set N lives in
// the path followed by the letter 'a' + N and ".txt": the 28 bytes of a
// ConfigurationSet.
//
// Sets are numbered 0..25 (the letters a..z): other numbers would put
// characters such as NUL or '/' into the file name, so they are refused
// with HD_E_ARGUMENT, as are paths whose set file names would not fit 512
// bytes with their NUL. A missing or short set file is not loaded, so a
// first run keeps the camera's own settings instead of zero exposure and
// gain. Files are replaced atomically, and a save whose files could not be
// written says so (HD_E_WRITE) instead of passing for one that was.
#include <cerrno>
#include <cstring>

#include "camera/configuration_set.h"
#include "camera/lumenvista_camera.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace lv {
namespace {

constexpr size_t kMaxConfigPath = 506;

bool SetFileName(int32_t set, const std::string& configPath, std::string* name) {
  if (set < 0 || set > 25 || configPath.size() > kMaxConfigPath) return false;
  *name = configPath;
  name->push_back(static_cast<char>('a' + set));
  *name += ".txt";
  return true;
}

// Reads at most `limit` bytes of the file. False, with the reason in the
// debug output after the words `what()` gives, when it cannot be read or
// holds fewer than `wanted` bytes.
template <class What>
bool ReadConfigFile(const platform::Platform& platform, const std::string& path, size_t limit,
                    size_t wanted, What what, std::vector<uint8_t>* bytes) {
  errno = 0;
  if (!platform.files->Read(path, limit, bytes)) {
    const int error = errno;
    platform::ReportFailure(platform, [&] {
      return what() + ": cannot read " + path + ": " + platform::ErrorText(error);
    });
    return false;
  }
  if (bytes->size() < wanted) {
    platform::ReportFailure(platform, [&] {
      return what() + ": " + path + " holds " + std::to_string(bytes->size()) + " of its " +
             std::to_string(wanted) + " bytes";
    });
    return false;
  }
  return true;
}

// False, with the reason in the debug output, when the file could not be
// replaced; `what()` names what it holds.
template <class What>
bool WriteConfigFile(const platform::Platform& platform, const std::string& path,
                     const uint8_t* bytes, size_t size, What what) {
  errno = 0;
  if (platform.files->WriteAtomically(path, bytes, size)) return true;
  const int error = errno;
  platform::ReportFailure(platform, [&] {
    return "could not write " + what() + " to " + path + ": " + platform::ErrorText(error);
  });
  return false;
}

// A file that already names the set is left alone: loading the current
// set, as every start does, then writes nothing, so a program that only
// looks at the camera changes no file (and works on a read-only home).
// False when the file should change and could not.
bool WriteCurrentSet(const platform::Platform& platform, int32_t set,
                     const std::string& configPath) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(set) >> (8 * i));
  }
  std::vector<uint8_t> stored;
  if (platform.files->Read(configPath, 5, &stored) && stored.size() == sizeof bytes &&
      std::memcmp(stored.data(), bytes, sizeof bytes) == 0) {
    return true;
  }
  return WriteConfigFile(platform, configPath, bytes, sizeof bytes, [set] {
    return "the number of the current configuration set (" + std::to_string(set) + ")";
  });
}

}  // namespace

int32_t LumenvistaCamera::GetCurrentConfiguration(std::string configPath) {
  std::vector<uint8_t> bytes;
  const auto what = [] { return std::string("the current configuration set reads as 0"); };
  if (!ReadConfigFile(services_.platform, configPath, 4, 4, what, &bytes)) return 0;
  return static_cast<int32_t>(
      static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
      static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

int32_t LumenvistaCamera::SaveConfiguration(int32_t set, std::string configPath) {
  std::string name;
  if (!SetFileName(set, configPath, &name)) return HD_E_ARGUMENT;
  const bool current = WriteCurrentSet(services_.platform, set, configPath);
  ConfigurationSet s{};
  s.spare1 = spare1_;
  s.autoExposure = autoExposure_;
  s.spare2 = spare2_;
  s.roiEnabled = roiEnabled_;
  s.gammaSelection = gammaSelection_;
  s.contrast = contrast_.value;
  s.aeTarget = aeTarget_.value;
  s.saturation = saturation_.value;
  s.channelGain1 = channelGain1_.value;
  s.channelGain2 = channelGain2_.value;
  s.channelGain3 = channelGain3_.value;
  s.flipMode = flipMode_;
  s.resolution = resolution_.value;
  s.exposure = exposure_.value;
  s.roiX = roiX_;
  s.roiY = roiY_;
  s.roiWidth = roiWidth_;
  s.roiHeight = roiHeight_;
  s.imageFormat = imageFormat_;
  s.analogGain = analogGain_.value;
  const bool written =
      WriteConfigFile(services_.platform, name, reinterpret_cast<const uint8_t*>(&s), sizeof s,
                      [set] { return "configuration set " + std::to_string(set); });
  return current && written ? HD_OK : HD_E_WRITE;
}

int32_t LumenvistaCamera::LoadConfiguration(int32_t set, std::string configPath) {
  std::string name;
  if (!SetFileName(set, configPath, &name)) return HD_E_ARGUMENT;
  std::vector<uint8_t> bytes;
  ConfigurationSet s;
  const auto what = [set] { return "configuration set " + std::to_string(set) + " not loaded"; };
  if (!ReadConfigFile(services_.platform, name, sizeof s, sizeof s, what, &bytes)) return 0;
  std::memcpy(&s, bytes.data(), sizeof s);
  ApplyLoadedSettings(s);
  (void)WriteCurrentSet(services_.platform, set, configPath);
  return 0;
}

void LumenvistaCamera::ApplyLoadedSettings(const ConfigurationSet& s) {
  spare1_ = s.spare1;
  autoExposure_ = s.autoExposure;
  spare2_ = s.spare2;
  roiEnabled_ = s.roiEnabled;
  gammaSelection_ = s.gammaSelection;
  contrast_.value = s.contrast;
  aeTarget_.value = s.aeTarget;
  saturation_.value = s.saturation;
  channelGain1_.value = s.channelGain1;
  channelGain2_.value = s.channelGain2;
  channelGain3_.value = s.channelGain3;
  flipMode_ = s.flipMode;
  const uint16_t loadedResolution = s.resolution;
  const uint16_t loadedExposure = s.exposure;
  roiX_ = s.roiX;
  roiY_ = s.roiY;
  roiWidth_ = s.roiWidth;
  roiHeight_ = s.roiHeight;
  imageFormat_ = s.imageFormat;
  const int32_t loadedGain = static_cast<int16_t>(s.analogGain);

  SetAETarget(aeTarget_.value);
  SetGamma(static_cast<int8_t>(gammaSelection_));
  // The stored values equal the loaded ones now, so the setters' "only when
  // changed" rule would send nothing: send them directly.
  if (InRange(contrast_, contrast_.value)) {
    WriteSensor(hardware::sensor::kContrast, contrast_.value);
  }
  SetChannelGain(channelGain1_.value, 50, channelGain3_.value);
  if (saturation_.supported != 0 && InRange(saturation_, saturation_.value)) {
    WriteSensor(hardware::sensor::kSaturation, saturation_.value);
  }
  if (loadedResolution != resolution_.value) SetResolution(loadedResolution, 1);
  FitEnabledRoi();
  WriteSensor(hardware::sensor::kAutoExposure,
              autoExposure_ != 0 ? hardware::sensor::kOn : hardware::sensor::kOff);
  Sleep(hardware::settle::kLoadedAutoExposureMs);
  if (autoExposure_ == 0) {
    exposure_.value = loadedExposure;
    // The added half-tenth survives the float and the truncation of set
    // exposure, so exactly the loaded count comes back.
    SetExposure(static_cast<float>(loadedExposure) / 10.0f + 0.005f);
    SetAnaloggain(loadedGain);
  }
}

}  // namespace lv
