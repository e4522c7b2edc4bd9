/*
 * Translates between the camera's format list and GStreamer caps in both directions. Formats
 * become caps structures whose framerates come from RateOf, and fixed caps are matched back by
 * running each interval through RateOf again, so offer and choice agree despite rounding. One
 * filter applies the user's preference on both paths, which keeps a format that was not offered
 * from being chosen. The functions share no state and depend only on their arguments.
 */
#include "camera_formats.h"

#include <lumenvista/hdcam_ext.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lvgst {
namespace {

constexpr int64_t kSecond = 10000000;  // in the camera's 100 ns units

GstStructure* StructureOf(const char* media, const CameraFormat& f) {
  GstStructure* s = gst_structure_new(media, "width", G_TYPE_INT, f.width, "height", G_TYPE_INT,
                                      f.height, nullptr);
  if (std::string(media) == "video/x-raw") {
    gst_structure_set(s, "format", G_TYPE_STRING, "BGR", nullptr);
  }
  GValue rates = G_VALUE_INIT;
  g_value_init(&rates, GST_TYPE_LIST);
  // Keeps the order of the intervals, so shortest first becomes fastest rate first. The list takes
  // over each fraction, which therefore needs no unset of its own.
  for (const int64_t interval : f.intervals) {
    const Rate r = RateOf(interval);
    GValue rate = G_VALUE_INIT;
    g_value_init(&rate, GST_TYPE_FRACTION);
    gst_value_set_fraction(&rate, r.numerator, r.denominator);
    gst_value_list_append_and_take_value(&rates, &rate);
  }
  if (f.intervals.empty()) {
    // A camera that names no interval sends at a rate of its own.
    gst_structure_set(s, "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
  } else if (f.intervals.size() == 1) {
    // A lone rate is set as a plain fraction, not a list of one. The structure copies the value,
    // so the list can be unset below.
    gst_structure_set_value(s, "framerate", gst_value_list_get_value(&rates, 0));
  } else {
    gst_structure_set_value(s, "framerate", &rates);
  }
  g_value_unset(&rates);
  return s;
}

// A width of 0 switches off the whole size check, while a negative size matches no format. For the
// decoded picture an MJPG format passes too, since only the JPEG branch ties the caps to the
// subtype.
bool Allowed(const CameraFormat& f, const Preference& p, bool jpeg) {
  if (p.width != 0 && (f.width != p.width || f.height != p.height)) return false;
  if (jpeg) return f.fourcc == LV_FOURCC_MJPG && (p.fourcc == 0 || p.fourcc == LV_FOURCC_MJPG);
  return p.fourcc == 0 || f.fourcc == p.fourcc;
}

// The interval of `f` that the fixed framerate names; -1 for none.
int64_t IntervalFor(const CameraFormat& f, const Rate& rate) {
  // Caps of 0/1 match a format without intervals and give 0, a valid answer; that is why the
  // caller tests for below zero.
  if (f.intervals.empty()) return rate.numerator == 0 ? 0 : -1;
  for (const int64_t interval : f.intervals) {
    if (RateOf(interval) == rate) return interval;
  }
  return -1;
}

}  // namespace

Rate RateOf(int64_t interval) {
  if (interval <= 0) return {0, 1};
  // 333333 gives 30.00003, within 0.003 of 30, so 30/1. The relative tolerance of 1e-4 is a tenth
  // of the gap between a whole rate and its NTSC neighbour, so the two cannot be confused.
  const double fps = static_cast<double>(kSecond) / static_cast<double>(interval);
  const double whole = std::round(fps);
  // The camera's units round a whole rate's interval: within a thousandth
  // it is the whole rate, and the NTSC rates are their usual fractions.
  if (whole >= 1 && std::fabs(fps - whole) < whole * 1e-4) return {static_cast<int>(whole), 1};
  // 333667 gives 29.97, too far from 30 above; times 1.001 it rounds to 30 and becomes 30000/1001.
  const double ntsc = std::round(fps * 1.001);
  if (ntsc >= 1 && std::fabs(fps - ntsc / 1.001) < ntsc * 1e-4) {
    return {static_cast<int>(ntsc) * 1000, 1001};
  }
  // Other rates are reduced exactly: 800000 shares 400000 with the second and gives 25/2. The
  // numerator is at most 10000000, so only the denominator can outgrow an int.
  const int64_t divisor = std::gcd(kSecond, interval);
  const int64_t denominator = interval / divisor;
  if (denominator > INT32_MAX) return {0, 1};
  return {static_cast<int>(kSecond / divisor), static_cast<int>(denominator)};
}

GstCaps* CapsOfFormats(const std::vector<CameraFormat>& formats, const Preference& preference) {
  GstCaps* caps = gst_caps_new_empty();
  for (const bool jpeg : {false, true}) {
    for (const CameraFormat& f : formats) {
      if (!Allowed(f, preference, jpeg)) continue;
      // Merging takes ownership of the structure and drops one the caps already cover, so two
      // subtypes with the same size and rates yield a single BGR entry.
      caps = gst_caps_merge_structure(caps, StructureOf(jpeg ? "image/jpeg" : "video/x-raw", f));
    }
  }
  return caps;
}

std::optional<Choice> ChooseFormat(const std::vector<CameraFormat>& formats,
                                   const Preference& preference, const GstCaps* caps) {
  // Fixed caps have exactly one structure; empty caps and caps with alternatives are turned away
  // here.
  if (gst_caps_get_size(caps) != 1) return std::nullopt;
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  Choice choice;
  choice.jpeg = gst_structure_has_name(s, "image/jpeg");
  if (!choice.jpeg) {
    const char* format = gst_structure_get_string(s, "format");
    if (!gst_structure_has_name(s, "video/x-raw") || format == nullptr ||
        std::string(format) != "BGR") {
      return std::nullopt;
    }
  }
  Rate rate;
  // These getters fail on ranges and lists as well as on missing fields, so caps that are not
  // fixed yield no choice.
  if (!gst_structure_get_int(s, "width", &choice.width) ||
      !gst_structure_get_int(s, "height", &choice.height) ||
      !gst_structure_get_fraction(s, "framerate", &rate.numerator, &rate.denominator)) {
    return std::nullopt;
  }
  // The preferred subtype first, then the camera's order.
  for (const bool preferred : {true, false}) {
    for (const CameraFormat& f : formats) {
      // Without a preferred fourcc the first pass skips every format and the second takes them in
      // camera order.
      if (preferred != (preference.fourcc != 0 && f.fourcc == preference.fourcc)) continue;
      if (f.width != choice.width || f.height != choice.height) continue;
      if (!Allowed(f, preference, choice.jpeg)) continue;
      const int64_t interval = IntervalFor(f, rate);
      // Another format of the same size may still list this rate, so the search goes on.
      if (interval < 0) continue;
      choice.fourcc = f.fourcc;
      choice.interval = interval;
      return choice;
    }
  }
  return std::nullopt;
}

std::string OfferText(const std::vector<CameraFormat>& formats) {
  std::string sizes;
  bool jpeg = false;
  std::vector<std::pair<int, int>> seen;
  for (const CameraFormat& f : formats) {
    // Noted before the duplicate check, so MJPG at a size already listed still counts.
    jpeg = jpeg || f.fourcc == LV_FOURCC_MJPG;
    bool known = false;
    for (const auto& [w, h] : seen) known = known || (w == f.width && h == f.height);
    if (known) continue;
    seen.emplace_back(f.width, f.height);
    std::vector<std::string> rates;
    // Gathers the rates of all formats sharing this size, whatever their subtype, each once and in
    // order of appearance.
    for (const CameraFormat& g : formats) {
      if (g.width != f.width || g.height != f.height) continue;
      for (const int64_t interval : g.intervals) {
        const Rate r = RateOf(interval);
        // Appended, not joined with +: g++ 12 with link-time optimisation
        // takes "/" + std::string&& for an overlapping copy (-Wrestrict).
        std::string text = std::to_string(r.numerator);
        if (r.denominator != 1) text.append("/").append(std::to_string(r.denominator));
        if (std::find(rates.begin(), rates.end(), text) == rates.end()) rates.push_back(text);
      }
    }
    std::string listed;
    for (const std::string& r : rates) listed += (listed.empty() ? "" : ", ") + r;
    sizes += (sizes.empty() ? "" : ", ") + std::to_string(f.width) + "x" +
             std::to_string(f.height) + (listed.empty() ? "" : " (" + listed + " fps)");
  }
  if (formats.empty()) return "no format";
  return std::string(jpeg ? "BGR or JPEG" : "BGR") + " at " + sizes;
}

}  // namespace lvgst
