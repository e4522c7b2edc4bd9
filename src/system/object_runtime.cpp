/*
 * Keeps a table of class factories and counts initialisations in two ways: calls per runtime,
 * under the mutex, and successes per thread, which need no lock. CreateInstance looks a factory up
 * by class and context, then runs it. Work and faults go through the installed instruments, which
 * are called with the mutex released.
 */
#include "system/object_runtime.h"

#include "system/instruments.h"

namespace lv::system {
namespace {
// Successful initialisations not yet undone, per thread: a thread is
// initialised for the object runtimes of the process, as the system's own
// runtime counts a thread's, not per runtime.
thread_local int threadInitializations = 0;
}  // namespace

HRESULT ObjectRuntime::Initialize() {
  {
    std::lock_guard lock(mutex_);
    ++initializeCount_;
  }
  Record("com.init");
  // A failed call has already been counted in initializeCount_ but leaves the thread's own count
  // alone.
  if (TakeFault("com.init")) return platform::E_FAIL;
  ++threadInitializations;
  return platform::S_OK;
}

void ObjectRuntime::Uninitialize() {
  {
    std::lock_guard lock(mutex_);
    ++uninitializeCount_;
  }
  // Stops at zero, so a surplus call cannot cancel a later Initialize.
  if (threadInitializations > 0) --threadInitializations;
  Record("com.uninit");
}

bool ObjectRuntime::ThreadInitialized() const {
  return threadInitializations > 0;
}

HRESULT ObjectRuntime::CreateInstance(const Guid& clsid, platform::IUnknown* outer,
                                      uint32_t context, const Guid& iid, void** object) {
  if (object == nullptr) return platform::E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return platform::E_NOINTERFACE;  // no aggregation here
  Factory factory;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : classes_) {
      // One shared context bit is enough: contexts 1 matches a request for 5, but not one for 4.
      if (e.clsid == clsid && (e.contexts & context) != 0) {
        // Copied so that it can run after the lock is released: a factory may then call back into
        // this runtime without deadlock, and unregistering the class meanwhile does not destroy
        // it.
        factory = e.factory;
        break;
      }
    }
  }
  if (!factory) return platform::REGDB_E_CLASSNOTREG;
  // Asked only once a factory is found, so an unregistered class reports REGDB_E_CLASSNOTREG even
  // with this fault armed.
  if (TakeFault("com.create " + clsid.ToString())) return platform::E_FAIL;
  return factory(iid, object);
}

void ObjectRuntime::RegisterClass(const Guid& clsid, Factory factory, uint32_t contexts) {
  std::lock_guard lock(mutex_);
  for (auto& e : classes_) {
    // Replacing in place keeps one entry per class; the new contexts replace the old ones and are
    // not merged.
    if (e.clsid == clsid) {
      e.factory = std::move(factory);
      e.contexts = contexts;
      return;
    }
  }
  classes_.push_back(Entry{clsid, std::move(factory), contexts});
}

void ObjectRuntime::UnregisterClass(const Guid& clsid) {
  std::lock_guard lock(mutex_);
  std::erase_if(classes_, [&](const Entry& e) { return e.clsid == clsid; });
}

bool ObjectRuntime::IsRegistered(const Guid& clsid) const {
  std::lock_guard lock(mutex_);
  for (const auto& e : classes_) {
    if (e.clsid == clsid) return true;
  }
  return false;
}

void ObjectRuntime::ClearClasses() {
  std::lock_guard lock(mutex_);
  classes_.clear();
}

int ObjectRuntime::InitializeCount() const {
  std::lock_guard lock(mutex_);
  return initializeCount_;
}

int ObjectRuntime::UninitializeCount() const {
  std::lock_guard lock(mutex_);
  return uninitializeCount_;
}

void ObjectRuntime::ResetCounts() {
  std::lock_guard lock(mutex_);
  initializeCount_ = 0;
  uninitializeCount_ = 0;
  threadInitializations = 0;
}

}  // namespace lv::system
