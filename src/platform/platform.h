// The seam: every call the library makes into an operating system or a
// device goes through one of the interfaces gathered here. A platform is
// one implementation of them all; the library object is made on one (the
// build's default, src/default/, with any parts a test or an embedding
// program puts in its place) and hands it to every layer that uses it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cameras.h"

namespace lv::platform {

class ComRuntime;
class Files;
class Hid;

// Sleep on the calling thread.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual void Sleep(int milliseconds) = 0;
  // Sleep that may end early: a clock that really waits returns once
  // `wake` is notified with `done` true. `lock` holds the mutex that guards
  // what `done` reads; it is held again on return. By default the whole
  // Sleep, with the mutex released.
  virtual void SleepUnless(int milliseconds, std::condition_variable& wake,
                           std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) {
    (void)wake;
    (void)done;
    lock.unlock();
    Sleep(milliseconds);
    lock.lock();
  }
};

// A modal text with an OK button; returns when it was closed.
class MessageBox {
 public:
  virtual ~MessageBox() = default;
  virtual void Show(std::string_view text) = 0;
};

// Text for an attached debugger.
class DebugOutput {
 public:
  virtual ~DebugOutput() = default;
  virtual void Write(std::string_view text) = 0;
  // Whether written text is seen by anyone: text that is only made for
  // this output (platform/debug.h) is not made when it is not.
  virtual bool Enabled() const { return true; }
};

enum class WaitResult { kAcquired, kTimedOut, kAbandoned, kFailed };

// A mutex shared by every process that opens the same name.
class NamedMutex {
 public:
  virtual ~NamedMutex() = default;  // closes the handle
  virtual WaitResult Wait(int milliseconds) = 0;
  virtual void Release() = 0;
};

class NamedMutexFactory {
 public:
  virtual ~NamedMutexFactory() = default;
  // Creates or opens the mutex, not owned. Null on failure.
  virtual std::unique_ptr<NamedMutex> Create(const std::string& name) = 0;
};

struct OsVersion {
  bool queried = false;  // the version query succeeded
  uint32_t platformId = 0;
  uint32_t major = 0;
  uint32_t minor = 0;
};

struct Elevation {
  bool tokenOpened = false;
  bool typeRead = false;  // the elevation type came back with 4 bytes
  uint32_t type = 0;      // 1 default, 2 full, 3 limited
  bool flagRead = false;  // the elevation flag came back with 4 bytes
  uint32_t flag = 0;
};

// A dynamically loaded library.
class LoadedLibrary {
 public:
  virtual ~LoadedLibrary() = default;  // unloads
  // The exported function of that name taking no arguments; empty when the
  // library has no such export.
  using EntryPoint = std::function<int32_t()>;
  virtual EntryPoint FindSymbol(const std::string& name) = 0;
};

// Facts and services of the operating system.
class System {
 public:
  virtual ~System() = default;
  virtual OsVersion QueryOsVersion() = 0;
  virtual Elevation QueryElevation() = 0;
  virtual std::string CurrentDirectory() = 0;
  // The directory that holds the library's own file (no trailing separator).
  virtual std::string LibraryDirectory() = 0;
  virtual bool FileExists(const std::string& path) = 0;
  // Per-user registry: opens (creating when missing) the key for reading.
  // The reads report whether the value exists with the expected type.
  virtual bool RegistryReadNumber(const std::string& key, const std::string& value,
                                  uint32_t* number) = 0;
  virtual bool RegistryReadString(const std::string& key, const std::string& value, size_t limit,
                                  std::string* text) = 0;
  virtual std::unique_ptr<LoadedLibrary> LoadLibrary(const std::string& path) = 0;
  // Starts a program through the shell with a verb; true when it started.
  virtual bool ShellStart(const std::string& verb, const std::string& path, bool hidden) = 0;
};

// What the platform is and which device nodes it gives the camera, for an
// application that asks what the library talks to. Fields a platform does
// not have stay empty.
struct Description {
  std::string kind;         // "simulated camera" or "linux"
  std::string videoNode;    // the capture device ("/dev/video0"), or the device's name
  std::string controlNode;  // the control channel's node ("/dev/hidraw0"), if any
  std::string usbPath;      // the camera's place on the bus ("1-1.4"), if known
  std::string detail;       // the platform's own words (settings, driver)
  // The errno that ended the last stream before it was stopped (ENODEV:
  // the camera was unplugged); 0 while it runs or when it ended normally.
  int streamError = 0;
  // A camera's capture node that could not be opened when the devices
  // were last listed (the user may not), and the errno; empty and 0 when
  // none, also once a capture node of the camera could be opened.
  std::string refusedNode;
  int refusedError = 0;
  // A choice among cameras is in force and names none of those attached.
  bool choiceUnmatched = false;
  // Frames the last stream handed to the graph; the processor time its
  // thread spent from having each frame to being ready for the next, and
  // the part of it inside the graph (the library's own work).
  uint64_t frames = 0;
  uint64_t handoffNanoseconds = 0;
  uint64_t deliverNanoseconds = 0;
};

class PlatformInfo {
 public:
  virtual ~PlatformInfo() = default;
  // Asked at the time of the question: a platform that found its device
  // since names its nodes.
  virtual Description Describe() = 0;
  // Every camera of this model attached, in the order of their places on
  // the bus, whatever the choice among them. None on a platform that
  // cannot tell.
  virtual std::vector<CameraListing> ListCameras() { return {}; }
};

struct Platform {
  Clock* clock = nullptr;
  MessageBox* messageBox = nullptr;
  DebugOutput* debug = nullptr;
  NamedMutexFactory* mutexes = nullptr;
  System* system = nullptr;
  ComRuntime* com = nullptr;
  Hid* hid = nullptr;
  Files* files = nullptr;
  PlatformInfo* info = nullptr;
};

// A platform and what its parts belong to, made for one library object and
// destroyed with it.
class PlatformObject {
 public:
  virtual ~PlatformObject() = default;
  // The parts, valid while the object lives.
  virtual Platform Parts() = 0;
};

// Parts that live elsewhere (the simulated world's live with the process).
class BorrowedPlatform final : public PlatformObject {
 public:
  explicit BorrowedPlatform(const Platform& parts) : parts_(parts) {}
  Platform Parts() override { return parts_; }

 private:
  Platform parts_;
};

// The build's platform (src/default/), made anew for each library object.
std::unique_ptr<PlatformObject> DefaultPlatform();

// `parts`, with each member that `overrides` sets taken from it instead.
Platform WithOverrides(Platform parts, const Platform& overrides);

// What the platform tells of itself; a platform that has no info is
// "unknown".
Description Describe(const Platform& platform);

// The platform's cameras (PlatformInfo::ListCameras).
inline std::vector<CameraListing> ListCameras(const Platform& platform) {
  return platform.info == nullptr ? std::vector<CameraListing>{} : platform.info->ListCameras();
}

}  // namespace lv::platform
