// The probe: runs one pipeline that ends in `appsink name=sink` and prints
// what reached the sink, one line per fact, for the tests to read. Run as
// its own process, so that each pipeline meets a simulated camera started
// with the environment its test chose.
//
//   test_gstreamer --probe 'lumenvistasrc name=src ! ... ! appsink name=sink'
//                  [--buffers N] [--set AFTER NAME=VALUE]...
//                  [--pause AFTER] [--stop AFTER]   (to PAUSED or READY for
//                                                    0.2 s, then PLAYING)
//                  [--stall AFTER MS]  (the sink holds the streaming thread
//                                       MS ms at buffer AFTER + 1)
//
//   caps CAPS                       the sink's caps, at the first buffer and
//                                   whenever they change
//   latency LIVE MIN MAX            the source's answer, at the first buffer
//   buffer PTS DURATION OFFSET DISCONT WAY TINT
//                                   WAY: the scene's orientation of a BGR
//                                   picture, "jpeg" for JPEG data, "-";
//                                   TINT: a BGR picture's mean red less
//                                   its mean blue, else 0
//   property NAME VALUE             the source's property (--get AFTER NAME)
//   warning MESSAGE                 a warning on the bus
//   error MESSAGE                   an error on the bus
//   eos                             the sink saw the end of the stream
#include "probe.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace lvgst_test {
namespace {

struct Rgb {
  int r, g, b;
};

const char* Hue(Rgb c) {
  if (c.r > c.g + 60 && c.r > c.b + 60) return "red";
  if (c.g > c.r + 60 && c.g > c.b + 60) return "green";
  if (c.b > c.r + 60 && c.b > c.g + 60) return "blue";
  if (c.r > c.b + 60 && c.g > c.b + 60 && std::abs(c.r - c.g) < 60) return "yellow";
  return "none";
}

// The simulated scene's corner marks (tests/support/orientation_picture.py
// reads them the same way): squares of an eighth of the smaller side, the
// left ones right of the 128 pixels of the row signature; red top left,
// green top right, blue bottom left, yellow bottom right.
std::string SceneWay(const uint8_t* bgr, size_t stride, int width, int height) {
  const auto at = [&](int x, int y) {
    const uint8_t* p = bgr + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
    return Rgb{p[2], p[1], p[0]};
  };
  const int side = std::min(width, height) / 8, left = 128, inset = side / 8;
  const struct {
    const char* corners[4];  // top left, top right, bottom left, bottom right
    const char* way;
    bool mirrored;
  } ways[] = {{{"red", "green", "blue", "yellow"}, "upright", false},
              {{"green", "red", "yellow", "blue"}, "mirrored", true},
              {{"blue", "yellow", "red", "green"}, "upside-down", false},
              {{"yellow", "blue", "green", "red"}, "both", true}};
  for (const auto& w : ways) {
    // Mirrored, the signature runs down the right edge.
    const int xs[2] = {w.mirrored ? inset : left + inset,
                       w.mirrored ? width - 1 - left - inset : width - 1 - inset};
    const int ys[2] = {inset, height - 1 - inset};
    bool all = true;
    for (int corner = 0; corner < 4; ++corner) {
      all = all && std::strcmp(Hue(at(xs[corner % 2], ys[corner / 2])), w.corners[corner]) == 0;
    }
    if (all) return w.way;
  }
  return "unclear";
}

std::string WayOf(GstSample* sample) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  if (gst_structure_has_name(s, "image/jpeg")) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return "- 0";
    const bool soi = map.size > 4 && map.data[0] == 0xFF && map.data[1] == 0xD8;
    gst_buffer_unmap(buffer, &map);
    return soi ? "jpeg 0" : "- 0";
  }
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps) ||
      GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGR) {
    return "- 0";
  }
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return "- 0";
  const auto* pixels = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const auto stride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
  const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
  std::string way = SceneWay(pixels, stride, width, height);
  // The picture's mean red less its mean blue, from every 16th pixel of
  // every 16th row: the simulated cameras film in tints of their own.
  long long tint = 0, count = 0;
  for (int y = 0; y < height; y += 16) {
    for (int x = 0; x < width; x += 16, ++count) {
      const uint8_t* p = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
      tint += p[2] - p[0];
    }
  }
  way += " " + std::to_string(count > 0 ? tint / count : 0);
  gst_video_frame_unmap(&frame);
  return way;
}

// Holds the streaming thread once, as a slow element downstream would.
struct Stall {
  int after = -1;
  int ms = 0;
  int seen = 0;  // touched by the streaming thread only
};

GstPadProbeReturn HoldBack(GstPad*, GstPadProbeInfo*, gpointer data) {
  auto* stall = static_cast<Stall*>(data);
  if (stall->seen++ == stall->after) g_usleep(static_cast<gulong>(stall->ms) * 1000);
  return GST_PAD_PROBE_OK;
}

// Prints the errors waiting on the bus; true at the end of the stream.
bool DrainBus(GstBus* bus, bool* failed) {
  bool eos = false;
  while (GstMessage* m = gst_bus_pop_filtered(
             bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING |
                                              GST_MESSAGE_EOS))) {
    if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) {
      GError* warning = nullptr;
      gst_message_parse_warning(m, &warning, nullptr);
      std::printf("warning %s\n", warning != nullptr ? warning->message : "?");
      g_clear_error(&warning);
    } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(m, &error, nullptr);
      std::printf("error %s\n", error != nullptr ? error->message : "?");
      g_clear_error(&error);
      *failed = true;
    } else {
      eos = true;
    }
    gst_message_unref(m);
  }
  return eos;
}

}  // namespace

int RunProbe(int argc, char** argv) {
  gst_init(nullptr, nullptr);
  std::string description;
  int buffers = 20;
  std::vector<std::pair<int, std::string>> sets;
  std::vector<std::pair<int, GstState>> states;
  std::vector<std::pair<int, std::string>> gets;
  Stall stall;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--buffers" && i + 1 < argc) {
      buffers = std::atoi(argv[++i]);
    } else if (arg == "--get" && i + 2 < argc) {
      const int after = std::atoi(argv[++i]);
      gets.emplace_back(after, argv[++i]);
    } else if (arg == "--pause" && i + 1 < argc) {
      states.emplace_back(std::atoi(argv[++i]), GST_STATE_PAUSED);
    } else if (arg == "--stall" && i + 2 < argc) {
      stall.after = std::atoi(argv[++i]);
      stall.ms = std::atoi(argv[++i]);
    } else if (arg == "--stop" && i + 1 < argc) {
      states.emplace_back(std::atoi(argv[++i]), GST_STATE_READY);
    } else if (arg == "--set" && i + 2 < argc) {
      const int after = std::atoi(argv[++i]);
      sets.emplace_back(after, argv[++i]);
    } else {
      description = arg;
    }
  }
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr || error != nullptr) {
    std::printf("error %s\n", error != nullptr ? error->message : "no pipeline");
    return 2;
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  if (sink == nullptr || src == nullptr) {
    std::printf("error the pipeline needs an appsink named sink and a source named src\n");
    return 2;
  }
  if (stall.after >= 0) {
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, HoldBack, &stall, nullptr);
    gst_object_unref(pad);
  }
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  bool failed = false, eos = false;
  std::string lastCaps;
  for (int n = 0; n < buffers && !failed && !eos; ++n) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
    eos = DrainBus(bus, &failed);
    if (sample == nullptr) break;
    GstBuffer* b = gst_sample_get_buffer(sample);
    gchar* caps = gst_caps_to_string(gst_sample_get_caps(sample));
    if (lastCaps != caps) std::printf("caps %s\n", caps);
    lastCaps = caps;
    g_free(caps);
    if (n == 0) {
      GstQuery* q = gst_query_new_latency();
      GstPad* pad = gst_element_get_static_pad(src, "src");
      if (gst_pad_query(pad, q)) {
        gboolean live = FALSE;
        GstClockTime minimum = 0, maximum = 0;
        gst_query_parse_latency(q, &live, &minimum, &maximum);
        std::printf("latency %d %" G_GUINT64_FORMAT " %" G_GUINT64_FORMAT "\n", live ? 1 : 0,
                    minimum, maximum);
      }
      gst_object_unref(pad);
      gst_query_unref(q);
    }
    std::printf("buffer %" G_GUINT64_FORMAT " %" G_GUINT64_FORMAT " %" G_GUINT64_FORMAT " %d %s\n",
                GST_BUFFER_PTS(b), GST_BUFFER_DURATION(b), GST_BUFFER_OFFSET(b),
                GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DISCONT) ? 1 : 0, WayOf(sample).c_str());
    gst_sample_unref(sample);
    for (const auto& [after, assignment] : sets) {
      if (after != n + 1) continue;
      const size_t equals = assignment.find('=');
      gst_util_set_object_arg(G_OBJECT(src), assignment.substr(0, equals).c_str(),
                              assignment.substr(equals + 1).c_str());
    }
    for (const auto& [after, name] : gets) {
      if (after != n + 1) continue;
      GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(src), name.c_str());
      if (spec == nullptr) continue;
      GValue value = G_VALUE_INIT;
      g_value_init(&value, spec->value_type);
      g_object_get_property(G_OBJECT(src), name.c_str(), &value);
      gchar* text = gst_value_serialize(&value);
      std::printf("property %s %s\n", name.c_str(), text != nullptr ? text : "(null)");
      g_free(text);
      g_value_unset(&value);
    }
    for (const auto& [after, state] : states) {
      if (after != n + 1) continue;
      gst_element_set_state(pipeline, state);
      gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND);
      std::printf("state %s\n", gst_element_state_get_name(state));
      g_usleep(200000);
      gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
  }
  // After an error the sink may still see the end of the stream.
  for (int wait = 0; failed && wait < 30 && !gst_app_sink_is_eos(GST_APP_SINK(sink)); ++wait) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND / 10);
    if (sample != nullptr) gst_sample_unref(sample);
  }
  DrainBus(bus, &failed);
  if (gst_app_sink_is_eos(GST_APP_SINK(sink))) std::printf("eos\n");
  std::fflush(stdout);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(src);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return 0;
}

}  // namespace lvgst_test
