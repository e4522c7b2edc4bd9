// The library object and the gate that owns it: admission of calls and
// changes (see RegistryAccess), making the object on first use, and
// letting it go at HdExitDevice and at the end of the process.
#include "api/library.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace lv {
namespace {

// How long the end of the process waits for calls still inside the
// library: a frame wait is interrupted at once, every other call returns
// within its own bounded time.
constexpr auto kExitWait = std::chrono::seconds(1);

struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  Library* library = nullptr;
  int calls = 0;          // ordinary calls under way
  bool changing = false;  // a change under way or waiting for the calls
  bool ending = false;    // the process ends: no library object is made again
  bool endRegistered = false;
};

void EndAtExit();

// The one object of the process: every exported function enters the
// library through it, so it is the root of everything else. It is never
// destroyed: at the end of the process a thread may still wait on it.
Gate& TheGate() {
  static Gate* const gate = new Gate;
  return *gate;
}

// A new library object, or null when it cannot be made. Called with the
// gate's lock held.
Library* Make(Gate& gate, const platform::Platform& overrides) {
  if (gate.ending) return nullptr;
  Library* library = nullptr;
  try {
    library = new Library(overrides);
  } catch (...) {
    return nullptr;
  }
  // Registered after the first object's platform was made, so that the
  // end runs before whatever that platform made at its start is torn down.
  if (!gate.endRegistered) gate.endRegistered = std::atexit(&EndAtExit) == 0;
  return library;
}

// Enters the gate; with `make`, a library object is made when none exists.
Library* Enter(RegistryAccess::Kind kind, bool make) {
  Gate& gate = TheGate();
  std::unique_lock lock(gate.lock);
  gate.changed.wait(lock, [&] { return !gate.changing; });
  if (kind == RegistryAccess::Kind::kChange) {
    // Marked before waiting, so that a stream of calls cannot keep a
    // change out.
    gate.changing = true;
    if (gate.library != nullptr) gate.library->Capture().InterruptWaits(true);
    gate.changed.wait(lock, [&] { return gate.calls == 0; });
  } else {
    ++gate.calls;
  }
  if (make && gate.library == nullptr) gate.library = Make(gate, {});
  return gate.library;
}

void Leave(RegistryAccess::Kind kind) {
  Gate& gate = TheGate();
  std::lock_guard lock(gate.lock);
  if (kind == RegistryAccess::Kind::kChange) {
    // Waits end only before calls may come in again.
    if (gate.library != nullptr) gate.library->Capture().InterruptWaits(false);
    gate.changing = false;
    gate.changed.notify_all();
  } else if (--gate.calls == 0) {
    gate.changed.notify_all();
  }
}

// Takes the library object out of the gate; called inside a change.
Library* TakeLibrary() {
  Gate& gate = TheGate();
  std::lock_guard lock(gate.lock);
  return std::exchange(gate.library, nullptr);
}

// At the end of the process the library object goes as at HdExitDevice,
// without saving: its stream stops while everything it delivers into is
// whole. Calls inside the library are given a little time to return (a
// frame wait is woken); a call that does not return in it keeps the object
// alive for the rest of the process, which is then better than taking it
// away under the call. Calls that come after wait at the gate.
void EndAtExit() {
  Gate& gate = TheGate();
  Library* library = nullptr;
  {
    std::unique_lock lock(gate.lock);
    gate.ending = true;
    if (gate.library == nullptr || gate.changing) return;
    gate.changing = true;  // for good
    gate.library->Capture().InterruptWaits(true);
    if (!gate.changed.wait_for(lock, kExitWait, [&] { return gate.calls == 0; })) return;
    library = std::exchange(gate.library, nullptr);
  }
  delete library;
}

}  // namespace

Library::Library(const platform::Platform& overrides)
    : Library(platform::DefaultPlatform(), overrides) {}

Library::Library(std::unique_ptr<platform::PlatformObject> platform,
                 const platform::Platform& overrides)
    : owner_(std::move(platform)),
      platform_(
          platform::WithOverrides(owner_ ? owner_->Parts() : platform::Platform{}, overrides)),
      writers_(platform_.debug),
      bridge_(platform_),
      capture_(platform_, bridge_),
      registry_(Services()) {}

Library::~Library() = default;

Library* Library::Instance() {
  Gate& gate = TheGate();
  std::lock_guard lock(gate.lock);
  if (gate.library == nullptr) gate.library = Make(gate, {});
  return gate.library;
}

bool Library::Start(const platform::Platform& overrides) {
  (void)Enter(RegistryAccess::Kind::kChange, /*make=*/false);
  delete TakeLibrary();
  Gate& gate = TheGate();
  bool made = false;
  {
    std::lock_guard lock(gate.lock);
    gate.library = Make(gate, overrides);
    made = gate.library != nullptr;
  }
  Leave(RegistryAccess::Kind::kChange);
  return made;
}

HdCameraRegistry* HdCameraRegistry::Instance() {
  Library* library = Library::Instance();
  return library != nullptr ? &library->Registry() : nullptr;
}

RegistryAccess::RegistryAccess(Kind kind) : kind_(kind), library_(Enter(kind, /*make=*/true)) {}

RegistryAccess::~RegistryAccess() {
  Leave(kind_);
}

HdCameraRegistry* RegistryAccess::Registry() const {
  return library_ != nullptr ? &library_->Registry() : nullptr;
}

void RegistryAccess::DestroyRegistry() {
  library_ = nullptr;
  delete TakeLibrary();
}

}  // namespace lv
