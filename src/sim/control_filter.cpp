// A filter with no pins that stands for a device reached only through its
// control interfaces: the receiver component, and in tests a stand-in for
// the camera's capture filter or a foreign video device.
#include "platform/ks.h"
#include "sim/bridge_world.h"
#include "system/com_object.h"
#include "system/graph_interfaces.h"

namespace lv::sim {
namespace {

using platform::Guid;
using platform::HRESULT;
using platform::IPin;
using system::ComObject;
using system::Make;

class NoPins final : public ComObject<platform::IEnumPins> {
 public:
  HRESULT Next(IPin** pin) override {
    if (pin == nullptr) return platform::E_POINTER;
    *pin = nullptr;
    return platform::S_FALSE;
  }
};

class ControlFilter final : public ComObject<system::IGraphFilter> {
 public:
  ControlFilter(std::u16string name, ControlLookup controls)
      : name_(std::move(name)), controls_(std::move(controls)) {}

  // The control interfaces are objects of their own with their own
  // reference, so they are handed out as they come.
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    const HRESULT hr = ComObject::QueryInterface(iid, object);
    if (hr != platform::E_NOINTERFACE || !controls_) return hr;
    return controls_(iid, object);
  }

  HRESULT EnumPins(platform::IEnumPins** pins) override {
    if (pins == nullptr) return platform::E_POINTER;
    *pins = Make<NoPins>().Detach();
    return platform::S_OK;
  }
  HRESULT JoinFilterGraph(platform::IFilterGraph* graph, const std::u16string& name) override {
    (void)graph;
    (void)name;
    return platform::S_OK;
  }
  HRESULT QueryName(std::u16string* name) override {
    if (name == nullptr) return platform::E_POINTER;
    *name = name_;
    return platform::S_OK;
  }
  HRESULT Run() override {
    state_ = system::FilterState::kRunning;
    return platform::S_OK;
  }
  HRESULT Stop() override {
    state_ = system::FilterState::kStopped;
    return platform::S_OK;
  }
  HRESULT GetState(system::FilterState* state) override {
    if (state == nullptr) return platform::E_POINTER;
    *state = state_;
    return platform::S_OK;
  }

 private:
  std::u16string name_;
  ControlLookup controls_;
  system::FilterState state_ = system::FilterState::kStopped;
};

}  // namespace

platform::ComPtr<platform::IBaseFilter> MakeControlFilter(std::u16string name,
                                                          ControlLookup controls) {
  return platform::ComPtr<platform::IBaseFilter>::Adopt(
      Make<ControlFilter>(std::move(name), std::move(controls)).Detach());
}

}  // namespace lv::sim
