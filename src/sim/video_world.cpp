// The camera's video device in the simulated world: the video classes in
// the class table, the system's video input devices, and the world's
// record of running streams, delivered frames and the renderer window.
#include <algorithm>

#include "hardware/usb_identity.h"
#include "sim/bridge_world.h"
#include "sim/video_internal.h"
#include "sim/world.h"
#include "system/media_types.h"

namespace lv::sim {
namespace {

using namespace lv::platform;

// Three mutexes guard separate groups of fields. Where a camera's own mutex is needed along with
// this struct's first one, the world's is taken first. recordMutex may be taken while streamsMutex
// is held, since frames are noted inside DeliverFrames; the reverse order could deadlock.
struct VideoWorld {
  std::mutex mutex;  // config, subtype, cameras
  SimConfig config;
  Guid subtype = kSubtypeYuy2;
  // The position is the device number. Unplugging leaves the slot in place, so the other cameras
  // keep their numbers and PlugCameraIn can find the old info.
  std::vector<std::shared_ptr<CameraState>> cameras;

  // Held while DeliverFrames produces, so a stream cannot end under it.
  std::mutex streamsMutex;
  // Not owned: a CaptureFilter adds itself when it runs and removes itself when it stops or is
  // destroyed.
  std::vector<CaptureStream*> streams;

  std::mutex recordMutex;
  DeliveredFrame last;
  int delivered = 0;
  Handoff handoff;
  int streamError = 0;
};

VideoWorld& W() {
  static VideoWorld world;
  return world;
}

std::string DeviceSerial(int index) {
  return "6&2c6d1f0&0&000" + std::to_string(index);
}

}  // namespace

// Display name and device path share one tail, which carries the key PluggedInCameras searches
// for. Index 1 gives bus place 1-2 and serial LVSIM1001.
VideoDeviceInfo CameraDevice(int index) {
  const std::string tail = "usb#" + std::string(hardware::kDeviceKey) + "&mi_00#" +
                           DeviceSerial(index) + "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  VideoDeviceInfo info;
  info.displayName = "@device:pnp:\\\\?\\" + tail;
  info.friendlyName = hardware::kProductName;
  info.devicePath = "\\\\?\\" + tail;
  info.usbPath = "1-" + std::to_string(index + 1);
  info.serial = "LVSIM" + std::to_string(1000 + index);
  return info;
}

std::vector<ListedCamera> PluggedInCameras() {
  VideoWorld& w = W();
  std::lock_guard lock(w.mutex);
  std::vector<ListedCamera> listed;
  for (const auto& camera : w.cameras) {
    std::lock_guard cameraLock(camera->mutex);
    if (!camera->pluggedIn ||
        camera->info.displayName.find(hardware::kDeviceKey) == std::string::npos) {
      continue;
    }
    listed.push_back({camera->index, camera->info});
  }
  return listed;
}

namespace {

// A camera as it is when plugged in, listed among the system's devices.
// Called under the world's lock.
std::shared_ptr<CameraState> ListCamera(int index, const VideoDeviceInfo& info) {
  auto camera = std::make_shared<CameraState>();
  camera->index = index;
  camera->info = info;
  // The subtype is read without locking because the caller already holds the world's mutex, which
  // is not recursive. The frame interval stays 0, meaning the configured rate.
  camera->current = VideoFormat{W().subtype, 1920, 1080};
  system::Device device;
  device.category = kCategoryVideoInputDevice;
  device.displayName = Widen(info.displayName);
  device.friendlyName = Widen(info.friendlyName);
  device.devicePath = Widen(info.devicePath);
  // The captured pointer keeps this state alive after its slot is replaced. Filters bound through
  // the same listing share its current format and frame counter.
  device.bindFilter = [camera](IBaseFilter** filter) { return MakeCaptureFilter(camera, filter); };
  Devices().Add(std::move(device));
  return camera;
}

std::shared_ptr<CameraState> CameraAt(int device) {
  VideoWorld& w = W();
  std::lock_guard lock(w.mutex);
  if (device < 0 || static_cast<size_t>(device) >= w.cameras.size()) return nullptr;
  return w.cameras[static_cast<size_t>(device)];
}

}  // namespace

void SetVideoDevices(const std::vector<VideoDeviceInfo>& devices) {
  VideoWorld& w = W();
  std::lock_guard lock(w.mutex);
  Devices().RemoveCategory(kCategoryVideoInputDevice);
  w.cameras.clear();
  for (size_t i = 0; i < devices.size(); ++i) {
    w.cameras.push_back(ListCamera(static_cast<int>(i), devices[i]));
  }
}

// Testing and clearing the flag under one lock lets a single caller do the removal when two race.
// ProduceOne calls this while DeliverFrames may hold streamsMutex, so taking that mutex here would
// deadlock; ending the streams is therefore left to the caller.
bool LeaveSystem(const std::shared_ptr<CameraState>& camera) {
  {
    std::lock_guard lock(camera->mutex);
    if (!camera->pluggedIn) return false;
    camera->pluggedIn = false;
  }
  Devices().Remove(Widen(camera->info.displayName));
  Record("video.unplug " + std::to_string(camera->index));
  UnplugBridge();
  return true;
}

void UnplugCamera(int device) {
  const std::shared_ptr<CameraState> camera = CameraAt(device);
  if (!camera || !LeaveSystem(camera)) return;
  VideoWorld& w = W();
  // RemoveStream waits for this mutex too, so the listed pointers stay valid throughout the loop.
  std::lock_guard lock(w.streamsMutex);
  // Each stream knows whether its camera is the one that went.
  for (CaptureStream* stream : w.streams) stream->EndByUnplug();
}

void PlugCameraIn(int device) {
  {
    VideoWorld& w = W();
    std::lock_guard lock(w.mutex);
    if (device < 0 || static_cast<size_t>(device) >= w.cameras.size()) return;
    std::shared_ptr<CameraState>& slot = w.cameras[static_cast<size_t>(device)];
    {
      std::lock_guard cameraLock(slot->mutex);
      if (slot->pluggedIn) return;
    }
    // A fresh state replaces the old one instead of resetting its flag, so filters bound before
    // the unplug stay dead. The frame count restarts and the size returns to 1920 x 1080. The
    // camera's lock must be released before this, as the assignment may destroy the old state and
    // its mutex.
    slot = ListCamera(device, slot->info);
  }
  Record("video.plug " + std::to_string(device));
  PlugBridgeIn();
}

bool CameraPluggedIn(int device) {
  const std::shared_ptr<CameraState> camera = CameraAt(device);
  if (!camera) return false;
  std::lock_guard lock(camera->mutex);
  return camera->pluggedIn;
}

void SetVideoSubtype(const Guid& subtype) {
  VideoWorld& w = W();
  std::lock_guard lock(w.mutex);
  // Remembered for cameras listed later, such as one plugged in again. Pins already connected go
  // on producing the type they were connected with.
  w.subtype = subtype;
  for (const auto& camera : w.cameras) {
    std::lock_guard cameraLock(camera->mutex);
    camera->current.subtype = subtype;
  }
}

VideoFormat CurrentVideoFormat(int device) {
  VideoWorld& w = W();
  std::lock_guard lock(w.mutex);
  if (device < 0 || static_cast<size_t>(device) >= w.cameras.size()) return VideoFormat{};
  std::lock_guard cameraLock(w.cameras[static_cast<size_t>(device)]->mutex);
  return w.cameras[static_cast<size_t>(device)]->current;
}

const SimConfig& VideoConfig() {
  return W().config;
}

void AddStream(CaptureStream* stream) {
  std::lock_guard lock(W().streamsMutex);
  W().streams.push_back(stream);
}

// Removing a stream that is not listed does nothing, which EndStream relies on when it runs at
// stop and again in the destructor.
void RemoveStream(CaptureStream* stream) {
  std::lock_guard lock(W().streamsMutex);
  std::erase(W().streams, stream);
}

int DeliverFrames(int count) {
  VideoWorld& w = W();
  std::lock_guard lock(w.streamsMutex);
  int delivered = 0;
  // Streams take turns, each producing its whole count before the next: two streams and a count of
  // 3 give up to 6. Nothing reached from Produce may take streamsMutex.
  for (CaptureStream* stream : w.streams) delivered += stream->Produce(count);
  return delivered;
}

int StreamingDevice() {
  std::lock_guard lock(W().streamsMutex);
  return W().streams.empty() ? -1 : W().streams.front()->Device();
}

void NoteDeliveredFrame(const DeliveredFrame& frame, const uint8_t* bytes, size_t length) {
  VideoWorld& w = W();
  std::lock_guard lock(w.recordMutex);
  // The old buffer is moved out before the record is overwritten, so its storage can be reused for
  // the next copy. In real time it is dropped and the record has no bytes.
  std::vector<uint8_t> keep = std::move(w.last.bytes);
  w.last = frame;
  if (VirtualTime()) {
    keep.assign(bytes, bytes + length);
    w.last.bytes = std::move(keep);
  }
  // Counts once per connected pin: one frame number sent on both capture and preview adds 2 here,
  // but 1 to the result of DeliverFrames.
  ++w.delivered;
}

// OnRun calls this before it checks for an unplugged camera, so the ENODEV of a refused start is
// not wiped.
void NoteStreamStart() {
  std::lock_guard lock(W().recordMutex);
  W().handoff = Handoff{};
  W().streamError = 0;
}

void NoteStreamEnded(int error) {
  std::lock_guard lock(W().recordMutex);
  W().streamError = error;
}

int LastStreamError() {
  std::lock_guard lock(W().recordMutex);
  return W().streamError;
}

void NoteHandoff(uint64_t nanoseconds) {
  std::lock_guard lock(W().recordMutex);
  ++W().handoff.frames;
  W().handoff.nanoseconds += nanoseconds;
}

Handoff LastStreamHandoff() {
  std::lock_guard lock(W().recordMutex);
  return W().handoff;
}

DeliveredFrame LastDeliveredFrame() {
  std::lock_guard lock(W().recordMutex);
  return W().last;
}

int DeliveredFrameCount() {
  std::lock_guard lock(W().recordMutex);
  return W().delivered;
}

void InstallVideoWorld(const SimConfig& config) {
  VideoWorld& w = W();
  // Streams of the previous world end before it is replaced.
  std::vector<CaptureStream*> running;
  {
    std::lock_guard lock(w.streamsMutex);
    // Copied because Halt leads to RemoveStream, which locks streamsMutex and edits the list;
    // halting inside this block would deadlock.
    running = w.streams;
  }
  for (CaptureStream* stream : running) stream->Halt();
  {
    std::lock_guard lock(w.mutex);
    w.config = config;
    const platform::Format* format = FormatNamed(config.format);
    w.subtype = format != nullptr ? format->subtype : kSubtypeYuy2;
  }
  {
    std::lock_guard lock(w.recordMutex);
    w.last = DeliveredFrame{};
    w.delivered = 0;
    w.handoff = Handoff{};
    w.streamError = 0;
  }
  Renderers().Forget();
  std::vector<VideoDeviceInfo> devices;
  devices.reserve(static_cast<size_t>(config.devices));
  for (int i = 0; i < config.devices; ++i) devices.push_back(CameraDevice(i));
  // Runs after the block above has released the mutex, which it locks itself, and after the
  // subtype is set, which ListCamera copies into each camera.
  SetVideoDevices(devices);
}

}  // namespace lv::sim
