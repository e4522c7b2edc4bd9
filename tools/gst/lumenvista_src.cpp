// lumenvistasrc: the camera as a live GStreamer source. It streams the
// decoded, upright picture (video/x-raw, BGR, top row first) or the
// camera's MJPG frames as they came (image/jpeg), stamped with the camera's
// own frame times. Its properties are lvcam's controls under the same
// names, and reach the camera between frames, on the streaming thread: the
// library takes settings from one thread at a time, never while another
// grabs.
#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camera_formats.h"
#include "controls.h"
#include "session.h"
#include "settings.h"

namespace {

using lvcam::Json;

GST_DEBUG_CATEGORY_STATIC(lumenvista_src_debug);
#define GST_CAT_DEFAULT lumenvista_src_debug

enum { kPropDevice = 1, kPropQueueLength, kPropFirstControl };

// No frame for this long while playing is a failure, not a wait.
constexpr auto kFrameTimeout = std::chrono::seconds(5);
// How often a wait for a frame looks whether it should give up.
constexpr int32_t kWaitSliceMs = 50;

// The controls that pick the caps rather than a setting of the picture.
bool ShapesCaps(const std::string& key) {
  return key == "resolution" || key == "stream_format";
}

// The library holds one registry per process: the first element to start
// starts it, the last to stop ends it, and a camera streams for one element.
std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}
int g_libraryUsers = 0;            // guarded by LibraryLock()
std::vector<std::string> g_inUse;  // cameras streaming, guarded by LibraryLock()

// The thread every call into the library runs on. The library wants one
// application thread at a time, and its capture graph is made in the
// object runtime of the thread that started the library: a stream resumed
// or waited for on another thread brings no frames. GStreamer calls an
// element from the application's thread and from a streaming thread (not
// always the same one), so each call goes here and waits for its end.
class LibraryThread {
 public:
  static LibraryThread& Get() {
    // Never destroyed: a plugin stays loaded until the process ends.
    static auto* thread = new LibraryThread;
    return *thread;
  }

  template <class Job>
  auto Run(Job job) -> decltype(job()) {
    if (std::this_thread::get_id() == thread_.get_id()) return job();
    std::packaged_task<decltype(job())()> task(std::move(job));
    auto done = task.get_future();
    {
      std::lock_guard<std::mutex> hold(lock_);
      jobs_.emplace_back([&task] { task(); });
    }
    wake_.notify_one();
    return done.get();
  }

 private:
  LibraryThread() : thread_([this] { Serve(); }) { thread_.detach(); }

  void Serve() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::thread thread_;
};

struct Source {
  // Set from any thread; read by the streaming thread. Guarded by `lock`.
  std::mutex lock;
  std::string device;
  std::map<std::string, Json> values;                 // what get_property answers
  std::vector<std::pair<std::string, Json>> pending;  // to reach the camera
  std::string resolution;                             // "1280x720" or empty
  std::string streamFormat;                           // "MJPG" or empty
  // The camera's formats while it is open, for caps queries from any thread.
  std::optional<std::vector<lvgst::CameraFormat>> offered;
  int queueLength = 1;        // what get_property answers
  bool queueChanged = false;  // to reach the camera

  std::atomic<bool> flushing{false};
  // The streaming frame interval in ns for latency queries from any
  // thread; 0 while nothing streams or the camera names none.
  std::atomic<uint64_t> latencyNs{0};
  // The frames the camera's queue holds, for the same queries.
  std::atomic<int> queued{1};

  // The camera: touched by start, set_caps, create and stop, which GstBaseSrc
  // never runs at the same time.
  std::string name;  // empty when no camera is open
  std::string videoNode;
  std::vector<lvgst::CameraFormat> formats;
  std::unique_ptr<uint8_t[]> raw;
  std::unique_ptr<uint8_t[]> image;
  int32_t size = 0;
  bool streaming = false;
  bool applied = false;  // the settings given before the start reached it
  lvgst::Choice choice;
  GstVideoInfo video{};
  // Buffer facts across frames.
  bool restarted = true;  // the next frame begins a stream
  bool haveFrame = false;
  uint32_t lastSequence = 0;
  uint64_t offset = 0;
  GstClockTime anchorPts = 0;
  int64_t anchorNs = 0;
  GstClockTime lastPts = GST_CLOCK_TIME_NONE;
};

}  // namespace

G_BEGIN_DECLS
#define LUMENVISTA_TYPE_SRC (lumenvista_src_get_type())
G_DECLARE_FINAL_TYPE(LumenvistaSrc, lumenvista_src, LUMENVISTA, SRC, GstPushSrc)
G_END_DECLS

struct _LumenvistaSrc {
  GstPushSrc parent;
  Source* d;
};

G_DEFINE_TYPE(LumenvistaSrc, lumenvista_src, GST_TYPE_PUSH_SRC)

namespace {

const std::vector<lvcam::ControlShape>& Shapes() {
  static const std::vector<lvcam::ControlShape> shapes = lvcam::ControlShapes();
  return shapes;
}

Source& D(gpointer object) {
  return *reinterpret_cast<LumenvistaSrc*>(object)->d;
}

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string PropertyName(const std::string& key) {
  std::string name = key;
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// A property's value as the JSON the controls take.
Json JsonOf(const lvcam::ControlShape& shape, const GValue* value) {
  if (shape.type == "integer") return g_value_get_int(value);
  if (shape.type == "number") return g_value_get_double(value);
  if (shape.type == "boolean") return g_value_get_boolean(value) != FALSE;
  const char* text = g_value_get_string(value);
  if (text == nullptr) return nullptr;
  return lvcam::ControlValueFromText(shape.key, text);
}

void SetGValue(const lvcam::ControlShape& shape, const Json& json, GValue* value) {
  try {
    if (shape.type == "integer") {
      g_value_set_int(value, json.is_number() ? json.get<int>() : 0);
    } else if (shape.type == "number") {
      g_value_set_double(value, json.is_number() ? json.get<double>() : 0.0);
    } else if (shape.type == "boolean") {
      g_value_set_boolean(value, json.is_boolean() && json.get<bool>() ? TRUE : FALSE);
    } else {
      g_value_set_string(value, json.is_null() ? nullptr : lvcam::ControlText(json).c_str());
    }
  } catch (const std::exception&) {
    // A value of the wrong kind stays the type's default.
  }
}

// The fourcc a stream_format names; one no camera has for a name that is
// none, so that nothing is offered and negotiation says why.
uint32_t ParseFourcc(const std::string& text) {
  if (text.empty()) return 0;
  std::string problem;
  const uint32_t fourcc = lvcam::ParseStreamFormat("stream_format", text, &problem);
  return problem.empty() && fourcc != 0 ? fourcc : 0xFFFFFFFFu;
}

lvgst::Preference PreferenceOf(Source& d) {
  lvgst::Preference p;
  std::lock_guard<std::mutex> hold(d.lock);
  p.fourcc = ParseFourcc(d.streamFormat);
  if (!d.resolution.empty()) {
    const size_t x = d.resolution.find('x');
    if (x != std::string::npos) {
      p.width = std::atoi(d.resolution.c_str());
      p.height = std::atoi(d.resolution.c_str() + x + 1);
    }
    // A size no format has leaves nothing to offer, which negotiation says.
    if (p.width <= 0 || p.height <= 0) p.width = p.height = -1;
  }
  return p;
}

// The camera's formats at the sizes its resolution table can select.
std::vector<lvgst::CameraFormat> ReadFormats(const char* name) {
  std::vector<lvgst::CameraFormat> formats;
  const int32_t rows = HdGetResolutionCount(name);
  const int32_t count = LvGetFormatCount(name);
  for (int32_t i = 0; i < count; ++i) {
    LvStreamFormat f{};
    if (LvGetFormat(i, &f, name) != HD_OK) continue;
    bool selectable = false;
    for (int32_t row = 0; row < rows; ++row) {
      selectable = selectable ||
                   (HdGetResWidth(row, name) == f.width && HdGetResHeight(row, name) == f.height);
    }
    if (!selectable) continue;
    lvgst::CameraFormat format{f.fourcc, f.width, f.height, {}};
    const int32_t intervals = std::clamp(f.intervalCount, 0, LV_MAX_INTERVALS);
    format.intervals.assign(f.intervals, f.intervals + intervals);
    formats.push_back(std::move(format));
  }
  return formats;
}

// "'Lumenvista HD' (/dev/video2)": the name, and the node where it is one
// a user can look for.
std::string CameraText(const Source& d) {
  return d.videoNode.rfind("/dev/", 0) == 0 ? "'" + d.name + "' (" + d.videoNode + ")"
                                            : "'" + d.name + "'";
}

// ---- Start and stop ----------------------------------------------------------

// Brings a queue length given since the last frame to the camera. A
// length the library cannot make room for leaves the one it had, with a
// warning: the stream goes on, only a stall downstream loses frames.
void ApplyQueueLength(GstBaseSrc* base, Source& d) {
  int frames = 1;
  {
    std::lock_guard<std::mutex> hold(d.lock);
    if (!d.queueChanged) return;
    d.queueChanged = false;
    frames = d.queueLength;
  }
  const char* name = d.name.c_str();
  const int32_t rc = LvSetQueueLength(frames, name);
  int32_t now = frames;
  if (rc != HD_OK) {
    GST_ELEMENT_WARNING(base, RESOURCE, NO_SPACE_LEFT,
                        ("no queue of %d frames for the camera %s (%s): a stall downstream "
                         "loses frames",
                         frames, CameraText(d).c_str(), lvcam::ResultText(rc).c_str()),
                        (nullptr));
    if (LvGetQueueLength(&now, name) != HD_OK) now = 1;
    std::lock_guard<std::mutex> hold(d.lock);
    if (!d.queueChanged) d.queueLength = now;
  }
  const int before = d.queued.exchange(now);
  // A playing pipeline sums its latency again.
  if (before != now && d.latencyNs != 0) {
    gst_element_post_message(GST_ELEMENT(base), gst_message_new_latency(GST_OBJECT(base)));
  }
}

void ReleaseCamera(Source& d) {
  if (d.name.empty()) return;
  {
    std::lock_guard<std::mutex> hold(d.lock);
    d.offered.reset();
  }
  if (d.streaming) (void)HdSuspendDevice(d.name.c_str());
  d.streaming = false;
  d.latencyNs = 0;
  std::lock_guard<std::mutex> hold(LibraryLock());
  g_inUse.erase(std::remove(g_inUse.begin(), g_inUse.end(), d.name), g_inUse.end());
  d.name.clear();
  if (--g_libraryUsers == 0) HdExitDevice();
}

// The camera the next HdInitDevice registers: the one `device` names (an
// index as lvcam -d takes it, a node, a USB path or a serial number), or
// with none the environment's choice, which an element's earlier choice
// in this process must not outlive. False with the problem.
bool ChooseDevice(const std::string& device, std::string* problem) {
  static bool chosen = false;  // guarded by LibraryLock()
  std::string choice = device;
  if (device.empty()) {
    if (!chosen) return true;
    const char* environment = std::getenv("LUMENVISTA_DEVICE");
    choice = environment != nullptr ? environment : "";
  } else if (device.size() <= 9 && device.find_first_not_of("0123456789") == std::string::npos) {
    LvDeviceInfo info{};
    if (LvGetDeviceInfo(std::stoi(device), &info) != HD_OK) {
      *problem =
          "device " + device + ": there is no camera " + device + "; " + lvcam::AttachedText();
      return false;
    }
    choice = info.videoNode;
  }
  const int32_t rc = LvSelectDevice(choice.c_str());
  if (rc == HD_E_ARGUMENT) {
    *problem = "device " + device +
               " names no camera attached (give an index, a node, a USB path or a serial "
               "number); " +
               lvcam::AttachedText();
    return false;
  }
  if (rc != HD_OK) {
    *problem = "LvSelectDevice failed: " + lvcam::ResultText(rc);
    return false;
  }
  chosen = !device.empty();
  return true;
}

gboolean StartOnLibrary(GstBaseSrc* base) {
  Source& d = D(base);
  d.flushing = false;
  std::string device;
  {
    std::lock_guard<std::mutex> hold(d.lock);
    device = d.device;
  }
  std::string problem;
  {
    std::lock_guard<std::mutex> hold(LibraryLock());
    if (g_libraryUsers == 0 && !ChooseDevice(device, &problem)) {
      GST_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND, ("%s", problem.c_str()), (nullptr));
      return FALSE;
    }
    if (g_libraryUsers++ == 0) {
      // The stored settings are read, never written: a pipeline leaves the
      // configuration sets as lvcam set them.
      const std::string config = lvcam::DefaultConfigPath();
      HdInitDevice(config.empty() ? nullptr : config.c_str());
    }
    if (HdDeviceCount() > 0) {
      d.name = HdDeviceName(0);
      if (std::find(g_inUse.begin(), g_inUse.end(), d.name) != g_inUse.end()) {
        problem = "the camera '" + d.name + "' already streams for another lumenvistasrc";
        d.name.clear();
      } else {
        g_inUse.push_back(d.name);
      }
    } else {
      problem = lvcam::NoCameraText();
    }
    if (d.name.empty() && --g_libraryUsers == 0) HdExitDevice();
  }
  if (d.name.empty()) {
    GST_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND, ("%s", problem.c_str()), (nullptr));
    return FALSE;
  }
  const char* name = d.name.c_str();
  (void)LvSetAutoSave(0, name);
  (void)LvSetFixedWaits(0, name);
  {
    // The camera may have kept the length of an earlier stream in this process.
    std::lock_guard<std::mutex> hold(d.lock);
    d.queueChanged = true;
  }
  ApplyQueueLength(base, d);
  LvPlatformInfo platform{};
  if (LvGetPlatformInfo(&platform, name) == HD_OK) d.videoNode = platform.videoNode;
  d.size = HdRecvMemSize(name);
  d.raw.reset(d.size > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(d.size)] : nullptr);
  d.image.reset(d.size > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(d.size)] : nullptr);
  if (!d.raw || !d.image) {
    GST_ELEMENT_ERROR(base, RESOURCE, NO_SPACE_LEFT,
                      ("out of memory for the camera's frame buffers"), (nullptr));
    ReleaseCamera(d);
    return FALSE;
  }
  d.formats = ReadFormats(name);
  {
    std::lock_guard<std::mutex> hold(d.lock);
    d.offered = d.formats;
  }
  d.applied = false;
  d.restarted = true;
  d.haveFrame = false;
  d.offset = 0;
  d.lastPts = GST_CLOCK_TIME_NONE;
  // What get_property tells until a setting changes it: the camera's own.
  const Json now = lvcam::DescribeControls(name);
  std::lock_guard<std::mutex> hold(d.lock);
  for (const auto& shape : Shapes()) {
    bool given = false;
    for (const auto& p : d.pending) given = given || p.first == shape.key;
    if (!given && now.contains(shape.key)) d.values[shape.key] = now[shape.key]["value"];
  }
  return TRUE;
}

gboolean Start(GstBaseSrc* base) {
  return LibraryThread::Get().Run([base] { return StartOnLibrary(base); });
}

gboolean Stop(GstBaseSrc* base) {
  LibraryThread::Get().Run([base] { ReleaseCamera(D(base)); });
  return TRUE;
}

// ---- Caps ------------------------------------------------------------------

GstCaps* GetCaps(GstBaseSrc* base, GstCaps* filter) {
  Source& d = D(base);
  std::optional<std::vector<lvgst::CameraFormat>> offered;
  {
    std::lock_guard<std::mutex> hold(d.lock);
    offered = d.offered;
  }
  GstCaps* caps = offered ? lvgst::CapsOfFormats(*offered, PreferenceOf(d))
                          : gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
  if (filter != nullptr) {
    GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  return caps;
}

gboolean Negotiate(GstBaseSrc* base) {
  Source& d = D(base);
  // The default would say only "not negotiated" or "no supported formats":
  // say what the camera offers and what the pipeline wanted instead.
  GstCaps* offered = GetCaps(base, nullptr);
  GstCaps* wanted = gst_pad_peer_query_caps(GST_BASE_SRC_PAD(base), nullptr);
  const bool none = wanted == nullptr || !gst_caps_can_intersect(offered, wanted);
  gst_caps_unref(offered);
  if (!none) {
    gst_caps_unref(wanted);
    return GST_BASE_SRC_CLASS(lumenvista_src_parent_class)->negotiate(base);
  }
  gchar* wantedText = wanted != nullptr ? gst_caps_to_string(wanted) : g_strdup("nothing");
  std::string narrowed;
  {
    std::lock_guard<std::mutex> hold(d.lock);
    if (!d.resolution.empty()) narrowed += " resolution=" + d.resolution;
    if (!d.streamFormat.empty()) narrowed += " stream_format=" + d.streamFormat;
  }
  GST_ELEMENT_ERROR(base, STREAM, FORMAT,
                    ("the camera %s offers %s%s; the pipeline accepts none of it",
                     CameraText(d).c_str(), lvgst::OfferText(d.formats).c_str(),
                     narrowed.empty() ? "" : (", narrowed by" + narrowed).c_str()),
                    ("downstream accepts %s", wantedText));
  g_free(wantedText);
  if (wanted != nullptr) gst_caps_unref(wanted);
  return FALSE;
}

gboolean SetCapsOnLibrary(GstBaseSrc* base, GstCaps* caps) {
  Source& d = D(base);
  const char* name = d.name.c_str();
  const auto choice = lvgst::ChooseFormat(d.formats, PreferenceOf(d), caps);
  if (!choice) {
    gchar* text = gst_caps_to_string(caps);
    GST_ELEMENT_ERROR(base, STREAM, FORMAT,
                      ("the camera %s has no format for %s (it offers %s)", CameraText(d).c_str(),
                       text, lvgst::OfferText(d.formats).c_str()),
                      (nullptr));
    g_free(text);
    return FALSE;
  }
  if (!choice->jpeg && !gst_video_info_from_caps(&d.video, caps)) return FALSE;
  int32_t row = -1;
  for (int32_t i = 0; i < HdGetResolutionCount(name); ++i) {
    if (HdGetResWidth(i, name) == choice->width && HdGetResHeight(i, name) == choice->height) {
      row = i;
    }
  }
  int32_t rc = LvSetStreamFormat(choice->fourcc, choice->interval, name);
  if (rc == HD_OK) rc = HdSetResolution(row, name);
  if (rc == HD_OK && !d.streaming) rc = HdResumeDevice(name);
  if (rc == HD_E_NOT_FOUND) {
    // The library lets go of a camera that went before its stream was up.
    GST_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND,
                      ("the camera %s was unplugged as its stream started", CameraText(d).c_str()),
                      (nullptr));
    return FALSE;
  }
  if (rc != HD_OK) {
    GST_ELEMENT_ERROR(base, RESOURCE, SETTINGS,
                      ("the camera %s cannot stream %s at %dx%d: %s", CameraText(d).c_str(),
                       lvcam::FourccName(choice->fourcc).c_str(), choice->width, choice->height,
                       lvcam::ResultText(rc).c_str()),
                      (nullptr));
    return FALSE;
  }
  d.streaming = true;
  d.choice = *choice;
  d.latencyNs = choice->interval > 0 ? static_cast<uint64_t>(choice->interval) * 100 : 0;
  d.restarted = true;
  GST_INFO_OBJECT(base, "streaming %s %dx%d, interval %" G_GINT64_FORMAT " x 100 ns%s",
                  lvcam::FourccName(choice->fourcc).c_str(), choice->width, choice->height,
                  choice->interval, choice->jpeg ? " as JPEG" : "");
  return TRUE;
}

gboolean SetCaps(GstBaseSrc* base, GstCaps* caps) {
  return LibraryThread::Get().Run([base, caps] { return SetCapsOnLibrary(base, caps); });
}

// ---- Latency and unlocking -------------------------------------------------------

gboolean Query(GstBaseSrc* base, GstQuery* query) {
  Source& d = D(base);
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
    const GstClockTime interval = d.latencyNs;
    if (interval == 0) return FALSE;
    // A frame is finished one interval after it began, and waits in the
    // camera's queue at most as many intervals as the queue holds frames.
    gst_query_set_latency(query, TRUE, interval, interval * static_cast<GstClockTime>(d.queued));
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(lumenvista_src_parent_class)->query(base, query);
}

gboolean Unlock(GstBaseSrc* base) {
  D(base).flushing = true;
  return TRUE;
}

gboolean UnlockStop(GstBaseSrc* base) {
  D(base).flushing = false;
  return TRUE;
}

// ---- Frames ------------------------------------------------------------------

// Brings the settings given since the last frame to the camera. Before the
// first frame a refused one fails the start; later it is a warning, and the
// property tells the camera's value again.
bool ApplySettings(GstBaseSrc* base, Source& d) {
  std::vector<std::pair<std::string, Json>> pending;
  {
    std::lock_guard<std::mutex> hold(d.lock);
    pending.swap(d.pending);
  }
  const bool first = !d.applied;
  d.applied = true;
  for (const auto& [key, value] : pending) {
    lvcam::ControlError error;
    bool ok = false;
    try {
      ok = lvcam::SetControl(d.name.c_str(), key, value, &error);
    } catch (const std::exception& e) {
      error.message = key + ": " + e.what();
    }
    Json now;
    try {
      now = lvcam::DescribeControl(d.name.c_str(), key)["value"];
    } catch (const std::exception&) {
      now = nullptr;
    }
    {
      std::lock_guard<std::mutex> hold(d.lock);
      d.values[key] = now;
    }
    if (ok) continue;
    if (first) {
      GST_ELEMENT_ERROR(base, RESOURCE, SETTINGS, ("%s", error.message.c_str()),
                        ("the camera %s", CameraText(d).c_str()));
      return false;
    }
    GST_ELEMENT_WARNING(base, RESOURCE, SETTINGS, ("%s", error.message.c_str()),
                        ("the camera %s", CameraText(d).c_str()));
  }
  return true;
}

enum class Got { kFrame, kFlushing, kEnded, kFailed };

Got WaitForFrame(GstBaseSrc* base, Source& d, LvFrameInfo* info) {
  const char* name = d.name.c_str();
  const auto deadline = std::chrono::steady_clock::now() + kFrameTimeout;
  while (true) {
    if (d.flushing) return Got::kFlushing;
    const int32_t rc = LvWaitFrame(d.raw.get(), d.size, kWaitSliceMs, info, name);
    if (rc == HD_OK) return Got::kFrame;
    if (rc == HD_E_NO_FRAME) {
      if (std::chrono::steady_clock::now() < deadline) continue;
      GST_ELEMENT_ERROR(base, RESOURCE, READ,
                        ("no frame from the camera %s in %lld s", CameraText(d).c_str(),
                         static_cast<long long>(kFrameTimeout.count())),
                        (nullptr));
      return Got::kFailed;
    }
    LvPlatformInfo platform{};
    const bool known = LvGetPlatformInfo(&platform, name) == HD_OK;
    const int32_t error = known ? platform.streamError : (rc == HD_E_NOT_FOUND ? ENODEV : 0);
    if (error == ENODEV) {
      GST_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND,
                        ("the camera %s was unplugged", CameraText(d).c_str()),
                        ("its stream ended after %" G_GUINT64_FORMAT " frames", d.offset));
      return Got::kEnded;
    }
    if (error != 0) {
      GST_ELEMENT_ERROR(
          base, RESOURCE, READ,
          ("the stream from the camera %s ended: %s", CameraText(d).c_str(), std::strerror(error)),
          (nullptr));
      return Got::kEnded;
    }
    GST_ELEMENT_ERROR(base, RESOURCE, READ,
                      ("the camera %s gave no frame: LvWaitFrame %s", CameraText(d).c_str(),
                       lvcam::ResultText(rc).c_str()),
                      (nullptr));
    return Got::kFailed;
  }
}

// The camera's JPEG bytes of the frame just taken.
GstBuffer* JpegBuffer(GstBaseSrc* base, Source& d, const LvFrameInfo& info) {
  const char* name = d.name.c_str();
  if (info.fourcc != LV_FOURCC_MJPG) {
    GST_ELEMENT_ERROR(base, STREAM, FORMAT,
                      ("the camera %s sent %s frames, not MJPG", CameraText(d).c_str(),
                       lvcam::FourccName(info.fourcc).c_str()),
                      (nullptr));
    return nullptr;
  }
  int32_t length = 0;
  (void)LvGetFrameBytes(nullptr, 0, &length, name);
  if (length <= 0) {
    GST_ELEMENT_ERROR(base, RESOURCE, READ,
                      ("the camera %s's frame has no bytes", CameraText(d).c_str()), (nullptr));
    return nullptr;
  }
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, static_cast<gsize>(length), nullptr);
  GstMapInfo map;
  if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    if (buffer != nullptr) gst_buffer_unref(buffer);
    return nullptr;
  }
  int32_t got = 0;
  const int32_t rc = LvGetFrameBytes(map.data, length, &got, name);
  gst_buffer_unmap(buffer, &map);
  if (rc != HD_OK || got != length) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(base, RESOURCE, READ,
                      ("LvGetFrameBytes failed: %s", lvcam::ResultText(rc).c_str()), (nullptr));
    return nullptr;
  }
  return buffer;
}

// The decoded picture, top row first.
GstBuffer* PictureBuffer(GstBaseSrc* base, Source& d) {
  const char* name = d.name.c_str();
  // As lvcam decodes: a kept flip that would turn the picture over is
  // replaced only while the decode runs.
  const int32_t kept = HdGetFlip(name);
  const int32_t mode = lvcam::DecodeFlipMode(kept);
  if (mode != kept) HdSetFlip(mode, name);
  const int32_t rc = HdDecodeRaw2Image(d.raw.get(), d.image.get(), name);
  if (mode != kept) HdSetFlip(kept, name);
  if (rc != HD_OK) {
    GST_ELEMENT_ERROR(base, STREAM, DECODE,
                      ("HdDecodeRaw2Image failed: %s", lvcam::ResultText(rc).c_str()), (nullptr));
    return nullptr;
  }
  HdFrameHeader h;
  std::memcpy(&h, d.image.get(), sizeof h);
  const int width = GST_VIDEO_INFO_WIDTH(&d.video);
  const int height = GST_VIDEO_INFO_HEIGHT(&d.video);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  if (h.width != width || h.height != height || h.channels != 3 || h.bitsPerSample != 8 ||
      h.lineBytes < rowBytes ||
      h.headerLength + static_cast<size_t>(h.lineBytes) * h.height > static_cast<size_t>(d.size)) {
    GST_ELEMENT_ERROR(base, STREAM, FORMAT,
                      ("the camera %s's picture is %ux%u, not the %dx%d negotiated (is its region "
                       "of interest on?)",
                       CameraText(d).c_str(), static_cast<unsigned>(h.width),
                       static_cast<unsigned>(h.height), width, height),
                      (nullptr));
    return nullptr;
  }
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&d.video), nullptr);
  GstVideoFrame frame;
  if (buffer == nullptr || !gst_video_frame_map(&frame, &d.video, buffer, GST_MAP_WRITE)) {
    if (buffer != nullptr) gst_buffer_unref(buffer);
    return nullptr;
  }
  auto* out = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const size_t stride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
  // The decoded image keeps the bottom row first in memory.
  const uint8_t* pixels = d.image.get() + h.headerLength;
  for (int row = 0; row < height; ++row) {
    std::memcpy(out + static_cast<size_t>(row) * stride,
                pixels + static_cast<size_t>(height - 1 - row) * h.lineBytes, rowBytes);
  }
  gst_video_frame_unmap(&frame);
  return buffer;
}

// The running time at which the camera finished the frame, by the
// pipeline's clock now less the frame's age; 0 without a clock.
GstClockTime RunningTimeOf(GstBaseSrc* base, const LvFrameInfo& info) {
  GstClockTime running = 0;
  if (GstClock* clock = gst_element_get_clock(GST_ELEMENT(base))) {
    const GstClockTime now = gst_clock_get_time(clock);
    const GstClockTime baseTime = gst_element_get_base_time(GST_ELEMENT(base));
    running = now > baseTime ? now - baseTime : 0;
    gst_object_unref(clock);
  }
  const int64_t age = std::clamp<int64_t>(MonotonicNs() - info.timestampNs, 0, 1000000000);
  return running > static_cast<GstClockTime>(age) ? running - static_cast<GstClockTime>(age) : 0;
}

// PTS on the pipeline's running time: the first frame of a stream at its
// running time by the clock, the later ones spaced by the camera's own
// times, so that the host's jitter is not in them. A pause stops the
// running time but not the camera, and the pipeline's clock may drift
// from the camera's: the stamps start again from the clock once they are
// more than a few frames away from it.
void Stamp(GstBaseSrc* base, Source& d, const LvFrameInfo& info, GstBuffer* buffer) {
  const bool newStream = d.restarted || !d.haveFrame;
  bool restart = newStream || info.timestampNs < d.anchorNs;
  const GstClockTime byClock = RunningTimeOf(base, info);
  if (!restart) {
    const GstClockTime anchored =
        d.anchorPts + static_cast<GstClockTime>(info.timestampNs - d.anchorNs);
    const GstClockTime apart = anchored > byClock ? anchored - byClock : byClock - anchored;
    const GstClockTime frame = d.choice.interval > 0
                                   ? static_cast<GstClockTime>(d.choice.interval) * 100
                                   : 25 * GST_MSECOND;
    restart = apart > 4 * frame;
  }
  if (restart) {
    GstClockTime running = byClock;
    // Never back in time across a restarted stream.
    if (GST_CLOCK_TIME_IS_VALID(d.lastPts) && running <= d.lastPts) running = d.lastPts + 1;
    d.anchorPts = running;
    d.anchorNs = info.timestampNs;
  }
  GstClockTime pts = d.anchorPts + static_cast<GstClockTime>(info.timestampNs - d.anchorNs);
  if (GST_CLOCK_TIME_IS_VALID(d.lastPts) && pts <= d.lastPts) pts = d.lastPts + 1;
  d.lastPts = pts;
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = d.choice.interval > 0
                                    ? static_cast<GstClockTime>(d.choice.interval) * 100
                                    : GST_CLOCK_TIME_NONE;
  // The offsets count the camera's frames; a restarted stream numbers
  // afresh, so its first frame follows the last one.
  if (!d.haveFrame) {
    d.offset = info.sequence;
  } else if (newStream) {
    d.offset += 1;
  } else {
    d.offset += static_cast<uint32_t>(info.sequence - d.lastSequence);
  }
  d.lastSequence = info.sequence;
  GST_BUFFER_OFFSET(buffer) = d.offset;
  GST_BUFFER_OFFSET_END(buffer) = d.offset + 1;
  if (restart || info.dropped > 0) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
  d.restarted = false;
  d.haveFrame = true;
}

GstFlowReturn CreateOnLibrary(GstPushSrc* push, GstBuffer** out) {
  auto* base = GST_BASE_SRC(push);
  Source& d = D(push);
  if (!d.streaming) return GST_FLOW_NOT_NEGOTIATED;
  ApplyQueueLength(base, d);
  if (!ApplySettings(base, d)) return GST_FLOW_ERROR;
  LvFrameInfo info{};
  switch (WaitForFrame(base, d, &info)) {
    case Got::kFrame:
      break;
    case Got::kFlushing:
      return GST_FLOW_FLUSHING;
    case Got::kEnded:
      // The error is on the bus; the pipeline downstream still ends cleanly.
      return GST_FLOW_EOS;
    case Got::kFailed:
      return GST_FLOW_ERROR;
  }
  GstBuffer* buffer = d.choice.jpeg ? JpegBuffer(base, d, info) : PictureBuffer(base, d);
  if (buffer == nullptr) return GST_FLOW_ERROR;
  Stamp(base, d, info, buffer);
  *out = buffer;
  return GST_FLOW_OK;
}

GstFlowReturn Create(GstPushSrc* push, GstBuffer** out) {
  return LibraryThread::Get().Run([push, out] { return CreateOnLibrary(push, out); });
}

// ---- Properties ------------------------------------------------------------------

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  Source& d = D(object);
  if (id == kPropDevice) {
    std::lock_guard<std::mutex> hold(d.lock);
    const char* text = g_value_get_string(value);
    d.device = text != nullptr ? text : "";
    return;
  }
  if (id == kPropQueueLength) {
    std::lock_guard<std::mutex> hold(d.lock);
    d.queueLength = g_value_get_int(value);
    d.queueChanged = true;
    return;
  }
  const size_t index = id - kPropFirstControl;
  if (id < kPropFirstControl || index >= Shapes().size()) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  const lvcam::ControlShape& shape = Shapes()[index];
  const Json json = JsonOf(shape, value);
  bool reconfigure = false;
  {
    std::lock_guard<std::mutex> hold(d.lock);
    d.values[shape.key] = json;
    if (ShapesCaps(shape.key)) {
      const std::string text = json.is_null() ? "" : lvcam::ControlText(json);
      (shape.key == "resolution" ? d.resolution : d.streamFormat) = text;
      reconfigure = true;
    } else {
      auto& p = d.pending;
      p.erase(
          std::remove_if(p.begin(), p.end(), [&](const auto& e) { return e.first == shape.key; }),
          p.end());
      p.emplace_back(shape.key, json);
    }
  }
  // The caps change with them; a playing stream is negotiated again.
  if (reconfigure) gst_pad_mark_reconfigure(GST_BASE_SRC_PAD(object));
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  Source& d = D(object);
  std::lock_guard<std::mutex> hold(d.lock);
  if (id == kPropDevice) {
    g_value_set_string(value, d.device.empty() ? nullptr : d.device.c_str());
    return;
  }
  if (id == kPropQueueLength) {
    g_value_set_int(value, d.queueLength);
    return;
  }
  const size_t index = id - kPropFirstControl;
  if (id < kPropFirstControl || index >= Shapes().size()) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  const lvcam::ControlShape& shape = Shapes()[index];
  const auto known = d.values.find(shape.key);
  SetGValue(shape, known != d.values.end() ? known->second : shape.byDefault, value);
}

GParamSpec* ControlSpec(const lvcam::ControlShape& shape) {
  const std::string name = PropertyName(shape.key);
  const std::string blurb =
      shape.label + (shape.unit.empty() ? "" : " (" + shape.unit + ")") +
      (ShapesCaps(shape.key) ? "; narrows the caps offered"
                             : "; checked against the camera's range as it is applied");
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                              GST_PARAM_MUTABLE_PLAYING);
  // The names and blurbs live as long as the class, which is never freed.
  const char* n = g_intern_string(name.c_str());
  const char* b = g_intern_string(blurb.c_str());
  const char* nick = g_intern_string(shape.label.c_str());
  const Json& def = shape.byDefault;
  try {
    if (shape.type == "integer") {
      return g_param_spec_int(n, nick, b, G_MININT, G_MAXINT, def.is_number() ? def.get<int>() : 0,
                              flags);
    }
    if (shape.type == "number") {
      return g_param_spec_double(n, nick, b, -G_MAXDOUBLE, G_MAXDOUBLE,
                                 def.is_number() ? def.get<double>() : 0.0, flags);
    }
    if (shape.type == "boolean") {
      return g_param_spec_boolean(n, nick, b, def.is_boolean() && def.get<bool>(), flags);
    }
    const std::string text = def.is_null() ? std::string() : lvcam::ControlText(def);
    return g_param_spec_string(n, nick, b, def.is_null() ? nullptr : g_intern_string(text.c_str()),
                               flags);
  } catch (const std::exception&) {
    return g_param_spec_string(n, nick, b, nullptr, flags);
  }
}

void Finalize(GObject* object) {
  delete reinterpret_cast<LumenvistaSrc*>(object)->d;
  G_OBJECT_CLASS(lumenvista_src_parent_class)->finalize(object);
}

constexpr char kCaps[] =
    "video/x-raw, format=(string)BGR, width=(int)[1, 65535], height=(int)[1, 65535], "
    "framerate=(fraction)[0/1, 2147483647/1]; "
    "image/jpeg, width=(int)[1, 65535], height=(int)[1, 65535], "
    "framerate=(fraction)[0/1, 2147483647/1]";

}  // namespace

static void lumenvista_src_class_init(LumenvistaSrcClass* klass) {
  auto* object = G_OBJECT_CLASS(klass);
  auto* element = GST_ELEMENT_CLASS(klass);
  auto* base = GST_BASE_SRC_CLASS(klass);
  auto* push = GST_PUSH_SRC_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;
  g_object_class_install_property(
      object, kPropDevice,
      g_param_spec_string("device", "device",
                          "the camera: an index, its capture node, USB path or serial number "
                          "(empty: LUMENVISTA_DEVICE's, else the first)",
                          nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                   GST_PARAM_MUTABLE_READY)));
  g_object_class_install_property(
      object, kPropQueueLength,
      g_param_spec_int("queue-length", "queue length",
                       "frames the camera keeps for a downstream that falls behind: 1 only the "
                       "newest (the lowest latency); N lets a stall of N frame intervals pass "
                       "without a loss, at the memory of N frames",
                       1, LV_MAX_QUEUE_LENGTH, 1,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                GST_PARAM_MUTABLE_PLAYING)));
  guint id = kPropFirstControl;
  for (const auto& shape : Shapes()) {
    g_object_class_install_property(object, id++, ControlSpec(shape));
  }

  gst_element_class_set_static_metadata(element, "Lumenvista HD camera source", "Source/Video",
                                        "The Lumenvista HD camera's picture or MJPG frames",
                                        "lumenvista-hd");
  gst_element_class_add_pad_template(
      element,
      gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, gst_caps_from_string(kCaps)));
  base->start = Start;
  base->stop = Stop;
  base->get_caps = GetCaps;
  base->negotiate = Negotiate;
  base->set_caps = SetCaps;
  base->query = Query;
  base->unlock = Unlock;
  base->unlock_stop = UnlockStop;
  push->create = Create;
}

static void lumenvista_src_init(LumenvistaSrc* self) {
  self->d = new Source;
  auto* base = GST_BASE_SRC(self);
  gst_base_src_set_live(base, TRUE);
  gst_base_src_set_format(base, GST_FORMAT_TIME);
  gst_base_src_set_do_timestamp(base, FALSE);
}

static gboolean PluginInit(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(lumenvista_src_debug, "lumenvistasrc", 0, "Lumenvista HD camera source");
  return gst_element_register(plugin, "lumenvistasrc", GST_RANK_NONE, LUMENVISTA_TYPE_SRC);
}

#ifndef PACKAGE
#define PACKAGE "lumenvista-hd"
#endif
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, lumenvista, "Lumenvista HD camera source",
                  PluginInit, LUMENVISTA_GST_VERSION, "unknown", "lumenvista-hd", "lumenvista-hd")
