// Event lines written here:
//   mutex.create <name>             a named mutex created or opened
//   mutex.wait acquired|timeout|abandoned|failed
//   mutex.release
//   mutex.close
// Faults taken here:
//   mutex.create                    creating the mutex fails
//   mutex.timeout, mutex.abandoned, mutex.failed
//                                   the next wait ends so without waiting
//                                   (a time-out moves virtual time on)
#include "sim/world.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "posix/files.h"
#include "posix/posix.h"
#include "sim/video.h"
#include "system/instruments.h"

namespace lv::sim {
namespace {

struct State {
  SimConfig config;
  std::atomic<int> messages{0};
};

State& S() {
  static State state;
  return state;
}

std::once_flag& WorldOnce() {
  static std::once_flag once;
  return once;
}

class SimClock final : public platform::Clock {
 public:
  void Sleep(int milliseconds) override {
    Record("sleep " + std::to_string(milliseconds));
    if (VirtualTime()) {
      AdvanceVirtualTime(milliseconds);
    } else {
      real_.Sleep(milliseconds);
    }
  }
  // In virtual time nothing happens while the sleep goes on: it ends early
  // only when what it waits for is there already.
  void SleepUnless(int milliseconds, std::condition_variable& wake,
                   std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) override {
    if (VirtualTime() && done()) {
      Record("sleep " + std::to_string(milliseconds) + " cut short");
      return;
    }
    if (VirtualTime()) {
      Clock::SleepUnless(milliseconds, wake, lock, done);
      return;
    }
    Record("sleep " + std::to_string(milliseconds));
    real_.SleepUnless(milliseconds, wake, lock, done);
  }

 private:
  platform::posix::RealClock real_;
};

class SimMessageBox final : public platform::MessageBox {
 public:
  void Show(std::string_view text) override {
    ++S().messages;
    Record("message " + std::string(text));
    // In virtual time nobody is there to read it; otherwise it reaches the
    // user on standard error.
    if (!VirtualTime()) stderr_.Show(text);
  }

 private:
  platform::posix::StderrMessageBox stderr_;
};

// Real files, with the faults a test may arm: "file.write" fails a
// replacement after its temporary file was written in part.
class SimFiles final : public platform::Files {
 public:
  bool Read(const std::string& path, size_t limit, std::vector<uint8_t>* bytes) override {
    return real_.Read(path, limit, bytes);
  }
  bool WriteAtomically(const std::string& path, const uint8_t* bytes, size_t size) override {
    Record("file.write " + path);
    // A disk that fills up half-way through the write.
    const size_t failAfter = TakeFault("file.write") ? size / 2 : SIZE_MAX;
    return real_.WriteAtomically(path, bytes, size, failAfter);
  }

 private:
  platform::posix::PosixFiles real_;
};

// Debug text goes into the event log, where tests read it, and to
// standard error when the user asked for it (LUMENVISTA_DEBUG), as on the
// real camera.
class SimDebugOutput final : public platform::DebugOutput {
 public:
  void Write(std::string_view text) override {
    Record("debug " + std::string(text));
    stderr_.Write(text);
  }
  bool Enabled() const override { return stderr_.Enabled() || Log().Enabled(); }

 private:
  platform::posix::StderrDebugOutput stderr_{platform::posix::DebugWanted()};
};

const char* Outcome(platform::WaitResult r) {
  switch (r) {
    case platform::WaitResult::kAcquired:
      return "acquired";
    case platform::WaitResult::kTimedOut:
      return "timeout";
    case platform::WaitResult::kAbandoned:
      return "abandoned";
    case platform::WaitResult::kFailed:
      break;
  }
  return "failed";
}

class SimMutex final : public platform::NamedMutex {
 public:
  explicit SimMutex(std::unique_ptr<platform::NamedMutex> real) : real_(std::move(real)) {}
  ~SimMutex() override { Record("mutex.close"); }

  platform::WaitResult Wait(int milliseconds) override {
    platform::WaitResult r;
    if (TakeFault("mutex.timeout")) {
      if (VirtualTime()) AdvanceVirtualTime(milliseconds);
      r = platform::WaitResult::kTimedOut;
    } else if (TakeFault("mutex.abandoned")) {
      r = platform::WaitResult::kAbandoned;
    } else if (TakeFault("mutex.failed")) {
      r = platform::WaitResult::kFailed;
    } else {
      r = real_->Wait(milliseconds);
    }
    Record(std::string("mutex.wait ") + Outcome(r));
    return r;
  }

  void Release() override {
    Record("mutex.release");
    real_->Release();
  }

 private:
  std::unique_ptr<platform::NamedMutex> real_;
};

// The simulated camera is a camera inside this process: its mutexes are
// shared with the processes this one forks (a test's other process) and
// with nothing else on the machine.
class SimMutexFactory final : public platform::NamedMutexFactory {
 public:
  std::unique_ptr<platform::NamedMutex> Create(const std::string& name) override {
    Record("mutex.create " + name);
    if (TakeFault("mutex.create")) return nullptr;
    auto mutex = forkShared_.Create(name);
    if (!mutex) return nullptr;
    return std::make_unique<SimMutex>(std::move(mutex));
  }

 private:
  platform::posix::ForkSharedMutexFactory forkShared_;
};

// The simulated cameras share the one bridge, and list no control node.
std::vector<platform::CameraListing> CameraListings() {
  std::vector<platform::CameraListing> cameras;
  for (const ListedCamera& c : PluggedInCameras()) {
    platform::CameraListing listing;
    listing.videoNode = c.info.devicePath;
    listing.usbPath = c.info.usbPath;
    listing.serial = c.info.serial;
    listing.displayName = c.info.displayName;
    cameras.push_back(std::move(listing));
  }
  return cameras;
}

// The simulated camera names itself, its settings and the first device
// it lists (there are no device nodes).
class SimPlatformInfo final : public platform::PlatformInfo {
 public:
  platform::Description Describe() override {
    const SimConfig& c = S().config;
    platform::Description d;
    d.kind = "simulated camera";
    if (c.devices > 0) d.videoNode = CameraDevice(0).devicePath;
    const std::vector<platform::CameraListing> cameras = ListCameras();
    const platform::ChoiceInForce choice = platform::CurrentChoice(cameras);
    if (choice.active) {
      d.videoNode = choice.camera.videoNode;
      d.usbPath = choice.camera.usbPath;
      d.choiceUnmatched = !choice.found;
    }
    d.detail = "channel=" + c.channel + ",format=" + c.format + ",fps=" + std::to_string(c.fps) +
               ",devices=" + std::to_string(c.devices);
    if (c.unplug > 0) d.detail += ",unplug=" + std::to_string(c.unplug);
    if (!c.replay.empty()) d.detail += ",replay=" + c.replay;
    // Handing a made frame over is all the simulated source does with it.
    const Handoff handoff = LastStreamHandoff();
    d.frames = handoff.frames;
    d.handoffNanoseconds = handoff.nanoseconds;
    d.deliverNanoseconds = handoff.nanoseconds;
    d.streamError = LastStreamError();
    return d;
  }

  std::vector<platform::CameraListing> ListCameras() override { return CameraListings(); }
};

}  // namespace

// The system components report into the world's event log and fail where
// the world's faults say.
class WorldInstruments final : public system::Instruments {
 public:
  void Record(std::string line) override { sim::Record(std::move(line)); }
  bool TakeFault(std::string_view name) override { return sim::TakeFault(name); }
};

// The simulated world's own system components, which live with it.
system::Components& SimComponents() {
  static system::Components components;
  return components;
}

void RebuildWorld(const SimConfig& config, const WorldOptions& options) {
  static WorldInstruments instruments;
  system::InstallInstruments(&instruments);
  State& s = S();
  s.config = config;
  SetVirtualTime(options.virtualTime);
  s.messages = 0;
  Log().SetEnabled(options.eventLog);
  Log().Clear();
  ClearFaults();
  Com().ClearClasses();
  Com().ResetCounts();
  Devices().Clear();
  Devices().SetCameraLister(CameraListings);
  System().Reset();
  system::RegisterSystemClasses(SimComponents());
  InstallBridgeWorld(config);
  InstallVideoWorld(config);
}

void ResetWorld(const SimConfig& config, const WorldOptions& options) {
  // A reset is also the world's first start: the default start must not
  // run over it later.
  std::call_once(WorldOnce(), [] {});
  RebuildWorld(config, options);
}

void EnsureWorld() {
  std::call_once(WorldOnce(), [] {
    const char* text = std::getenv("LUMENVISTA_SIM");
    std::vector<std::string> problems;
    const SimConfig config = ParseSimConfig(text != nullptr ? text : "", &problems);
    for (const auto& p : problems) {
      std::fprintf(stderr, "LUMENVISTA_SIM: %s (ignored)\n", p.c_str());
    }
    WorldOptions options;
    options.virtualTime = false;
    options.eventLog = false;
    RebuildWorld(config, options);
  });
}

const SimConfig& Config() {
  return S().config;
}
system::ObjectRuntime& Com() {
  return SimComponents().runtime;
}

system::DeviceCatalog& Devices() {
  return SimComponents().catalog;
}

system::SystemServices& System() {
  return SimComponents().services;
}

system::RendererWindows& Renderers() {
  return SimComponents().renderers;
}

RendererWindow LastRendererWindow() {
  return Renderers().Last();
}

int MessageCount() {
  return S().messages.load();
}

}  // namespace lv::sim

namespace lv::sim {

platform::Platform WorldPlatform() {
  static sim::SimClock clock;
  static sim::SimMessageBox messageBox;
  static sim::SimDebugOutput debug;
  static sim::SimMutexFactory mutexes;
  static sim::SimFiles files;
  static sim::SimPlatformInfo info;
  sim::EnsureWorld();
  platform::Platform p;
  p.clock = &clock;
  p.messageBox = &messageBox;
  p.debug = &debug;
  p.mutexes = &mutexes;
  p.system = &sim::System();
  p.com = &sim::Com();
  p.hid = sim::HidDevices();
  p.files = &files;
  p.info = &info;
  return p;
}

}  // namespace lv::sim
