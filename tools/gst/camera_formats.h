// The camera's stream formats as GStreamer caps, and back: which format,
// size and frame interval a negotiated caps asks the camera for. Knows
// nothing of the element, so that the choices read on their own.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lvgst {

struct CameraFormat {
  uint32_t fourcc = 0;
  int width = 0;
  int height = 0;
  std::vector<int64_t> intervals;  // 100 ns units, shortest first
};

struct Rate {
  int numerator = 0;
  int denominator = 1;
  bool operator==(const Rate&) const = default;
};

// The frame rate of an interval, as a fraction people write: 30/1 for
// 333333 (the camera's 100 ns units do not divide a second by 30),
// 30000/1001 for 333667; 0/1 for none.
Rate RateOf(int64_t interval);

// What the caps may narrow the camera's offer to: a fourcc (0 any) and a
// size (0 any), from the element's stream_format and resolution.
struct Preference {
  uint32_t fourcc = 0;
  int width = 0;
  int height = 0;
};

// Every format as video/x-raw, format=BGR (the decoded picture, whatever
// the camera sends) and the camera's MJPG formats also as image/jpeg, in
// the camera's order with the raw picture first, each with its rates
// fastest first. Empty caps when the preference leaves nothing.
GstCaps* CapsOfFormats(const std::vector<CameraFormat>& formats, const Preference& preference);

struct Choice {
  bool jpeg = false;  // image/jpeg: the camera's bytes as they came
  uint32_t fourcc = 0;
  int width = 0;
  int height = 0;
  int64_t interval = 0;
};

// The camera format that gives fixed `caps`; nothing when none does.
// For the decoded picture the preference's fourcc comes first, then the
// camera's formats in order.
std::optional<Choice> ChooseFormat(const std::vector<CameraFormat>& formats,
                                   const Preference& preference, const GstCaps* caps);

// "BGR or JPEG at 1920x1080 (30, 15 fps), 1280x720 (30 fps)": what the
// camera offers, for messages.
std::string OfferText(const std::vector<CameraFormat>& formats);

}  // namespace lvgst
