// The names lvcam's options give the stream formats, on their own: what
// --stream-format takes, and how lvcam names a format back.
#include <lumenvista/hdcam_ext.h>

#include <gtest/gtest.h>

#include <string>

#include "settings.h"

namespace lvcam {
namespace {

// Catches a spelling users type that lvcam stops taking (the V4L2 and the
// extension's names beside lvcam's own, in any case), or one it starts to
// take that names no format.
TEST(StreamFormatNamesTest, WhatStreamFormatTakes) {
  const struct {
    const char* text;
    uint32_t fourcc;
  } cases[] = {
      {"yuy2", LV_FOURCC_YUY2},
      {"YUY2", LV_FOURCC_YUY2},
      {"yuyv", LV_FOURCC_YUY2},
      {"YuYv", LV_FOURCC_YUY2},
      {"uyvy", LV_FOURCC_UYVY},
      {"UYVY", LV_FOURCC_UYVY},
      {"mjpg", LV_FOURCC_MJPG},
      {"MJPEG", LV_FOURCC_MJPG},
      {"rgb24", LV_FOURCC_BGR3},
      {"BGR3", LV_FOURCC_BGR3},
      {"", 0},
      {"yuy", 0},
      {"yuy2 ", 0},
      {"h264", 0},
      {"bgr24", 0},
      {"jpeg", 0},
      {"uyvy2", 0},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(ParseStreamFormat("stream-format", c.text, &error), c.fourcc) << c.text;
    if (c.fourcc == 0) {
      EXPECT_EQ(error, "--stream-format: unknown format '" + std::string(c.text) +
                           "' (yuy2, uyvy, mjpg, rgb24)");
    } else {
      EXPECT_EQ(error, "") << c.text;
    }
  }
}

// Catches a format lvcam names in a way its own option does not take back,
// or a code of no format that is not shown as its characters.
TEST(StreamFormatNamesTest, NamesTakeThemselvesBack) {
  const struct {
    uint32_t fourcc;
    const char* name;
    bool format;  // one of the four, which the option takes back
  } cases[] = {
      {LV_FOURCC_YUY2, "yuy2", true}, {LV_FOURCC_UYVY, "uyvy", true},
      {LV_FOURCC_MJPG, "mjpg", true}, {LV_FOURCC_BGR3, "rgb24", true},
      {0x3231564E, "NV12", false},    {0, "????", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FourccName(c.fourcc), c.name);
    std::string error;
    EXPECT_EQ(ParseStreamFormat("stream-format", c.name, &error), c.format ? c.fourcc : 0)
        << c.name;
  }
}

}  // namespace
}  // namespace lvcam
