// The object runtime: a class table the platform's parts register
// their classes in, and counted per-thread initialisation.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/com.h"

namespace lv::system {

using platform::Guid;
using platform::HRESULT;

class ObjectRuntime final : public platform::ComRuntime {
 public:
  // Creates an object of the class and answers the interface `iid`.
  using Factory = std::function<HRESULT(const Guid& iid, void** object)>;

  HRESULT Initialize() override;  // records com.init; fault "com.init"
  void Uninitialize() override;   // records com.uninit
  HRESULT CreateInstance(const Guid& clsid, platform::IUnknown* outer, uint32_t context,
                         const Guid& iid, void** object) override;

  // A class served in the given contexts (in-process server by default).
  void RegisterClass(const Guid& clsid, Factory factory,
                     uint32_t contexts = platform::kContextInprocServer);
  void UnregisterClass(const Guid& clsid);
  bool IsRegistered(const Guid& clsid) const;
  void ClearClasses();

  int InitializeCount() const;    // calls of Initialize so far
  int UninitializeCount() const;  // calls of Uninitialize so far
  // Also forgets the calling thread's initialisations.
  void ResetCounts();
  // Classes that need the runtime refuse to be created otherwise.
  bool ThreadInitialized() const override;

 private:
  struct Entry {
    Guid clsid;
    Factory factory;
    uint32_t contexts;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> classes_;
  int initializeCount_ = 0;
  int uninitializeCount_ = 0;
};

}  // namespace lv::system
