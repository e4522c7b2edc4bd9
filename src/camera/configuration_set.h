// One configuration set as it lies on disk: 28 bytes, little-endian, no
// header and no padding, the fields in this order. Saving and loading copy
// the record whole, so the layout is held by the asserts below, as the
// frame header's is.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace lv {

struct ConfigurationSet {
  uint8_t spare1;          //  0: kept for the application, no effect
  uint8_t autoExposure;    //  1: non-zero: on
  uint8_t spare2;          //  2
  uint8_t roiEnabled;      //  3: non-zero: frames are cropped
  uint8_t gammaSelection;  //  4: the device's gamma curve 0..2
  uint8_t contrast;        //  5
  uint8_t aeTarget;        //  6
  uint8_t saturation;      //  7
  uint8_t channelGain1;    //  8
  uint8_t channelGain2;    //  9: fixed by the camera
  uint8_t channelGain3;    // 10
  int8_t flipMode;         // 11
  uint16_t resolution;     // 12: index into the resolution table
  uint16_t exposure;       // 14: tenths of a millisecond
  uint16_t roiX;           // 16
  uint16_t roiY;           // 18
  uint16_t roiWidth;       // 20
  uint16_t roiHeight;      // 22
  int16_t imageFormat;     // 24: HD_FORMAT_* bits
  uint16_t analogGain;     // 26: read back signed
};

// The record is the file's bytes only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(ConfigurationSet) == 28);
static_assert(offsetof(ConfigurationSet, autoExposure) == 1);
static_assert(offsetof(ConfigurationSet, spare2) == 2);
static_assert(offsetof(ConfigurationSet, roiEnabled) == 3);
static_assert(offsetof(ConfigurationSet, gammaSelection) == 4);
static_assert(offsetof(ConfigurationSet, contrast) == 5);
static_assert(offsetof(ConfigurationSet, aeTarget) == 6);
static_assert(offsetof(ConfigurationSet, saturation) == 7);
static_assert(offsetof(ConfigurationSet, channelGain1) == 8);
static_assert(offsetof(ConfigurationSet, channelGain2) == 9);
static_assert(offsetof(ConfigurationSet, channelGain3) == 10);
static_assert(offsetof(ConfigurationSet, flipMode) == 11);
static_assert(offsetof(ConfigurationSet, resolution) == 12);
static_assert(offsetof(ConfigurationSet, exposure) == 14);
static_assert(offsetof(ConfigurationSet, roiX) == 16);
static_assert(offsetof(ConfigurationSet, roiY) == 18);
static_assert(offsetof(ConfigurationSet, roiWidth) == 20);
static_assert(offsetof(ConfigurationSet, roiHeight) == 22);
static_assert(offsetof(ConfigurationSet, imageFormat) == 24);
static_assert(offsetof(ConfigurationSet, analogGain) == 26);

}  // namespace lv
