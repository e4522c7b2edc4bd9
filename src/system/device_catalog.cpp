// Faults taken here:
//   devenum.create     the system device enumerator cannot be created
//   devenum.category   CreateClassEnumerator fails (E_FAIL)
//   devenum.bag        binding a moniker to its property bag fails
//   devenum.bind       binding a moniker to its filter fails
#include "system/device_catalog.h"

#include <algorithm>
#include <string>

#include "system/com_object.h"
#include "system/instruments.h"

namespace lv::system {
namespace {

using platform::WideString;

// Holds its own copy of the device, so it stays readable after the catalogue drops the entry.
class PropertyBag final : public ComObject<platform::IPropertyBag> {
 public:
  explicit PropertyBag(Device device) : device_(std::move(device)) {}
  HRESULT Read(const WideString& name, WideString* value) override {
    if (value == nullptr) return platform::E_POINTER;
    const std::optional<WideString>* source = nullptr;
    if (name == u"FriendlyName") source = &device_.friendlyName;
    if (name == u"DevicePath") source = &device_.devicePath;
    // An unknown name and a property the device lacks give the same E_INVALIDARG, and value is
    // left untouched, so the caller can't tell them apart.
    if (source == nullptr || !source->has_value()) return platform::E_INVALIDARG;
    *value = **source;
    return platform::S_OK;
  }

 private:
  Device device_;
};

class Moniker final : public ComObject<platform::IMoniker> {
 public:
  explicit Moniker(Device device) : device_(std::move(device)) {}
  HRESULT GetDisplayName(WideString* name) override {
    if (name == nullptr) return platform::E_POINTER;
    *name = device_.displayName;
    return platform::S_OK;
  }
  HRESULT BindToStorage(const Guid& iid, void** object) override {
    if (TakeFault("devenum.bag")) return platform::E_FAIL;
    auto bag = Make<PropertyBag>(device_);
    // The query adds the caller's reference; the one that bag holds goes at return, so a refused
    // iid also frees the new object.
    return bag->QueryInterface(iid, object);
  }
  HRESULT BindToObject(const Guid& iid, void** object) override {
    if (object == nullptr) return platform::E_POINTER;
    *object = nullptr;
    // A device listed without a bindFilter function fails here; calling the empty std::function
    // below would throw.
    if (TakeFault("devenum.bind") || !device_.bindFilter) return platform::E_FAIL;
    ComPtr<platform::IBaseFilter> filter;
    const HRESULT hr = device_.bindFilter(filter.Receive());
    if (platform::Failed(hr)) return hr;
    // Covers a bindFilter that reports success but hands out no filter.
    if (!filter) return platform::E_FAIL;
    return filter->QueryInterface(iid, object);
  }

 private:
  Device device_;
};

// Walks a snapshot taken when it was made: later Add or Remove calls change neither its length nor
// its order. With two devices, Next yields indexes 0 and 1, then S_FALSE until Reset.
class EnumMoniker final : public ComObject<platform::IEnumMoniker> {
 public:
  explicit EnumMoniker(std::vector<Device> devices) : devices_(std::move(devices)) {}
  HRESULT Next(platform::IMoniker** moniker) override {
    if (moniker == nullptr) return platform::E_POINTER;
    *moniker = nullptr;
    // S_FALSE is a success code, so a caller finds the end by the null pointer or the exact code,
    // not by a failure check.
    if (next_ >= devices_.size()) return platform::S_FALSE;
    *moniker = Make<Moniker>(devices_[next_++]).Detach();
    return platform::S_OK;
  }
  HRESULT Reset() override {
    next_ = 0;
    return platform::S_OK;
  }

 private:
  std::vector<Device> devices_;
  size_t next_ = 0;
};

class CreateDevEnum final : public ComObject<platform::ICreateDevEnum> {
 public:
  explicit CreateDevEnum(DeviceCatalog* devices) : devices_(devices) {}
  HRESULT CreateClassEnumerator(const Guid& category, platform::IEnumMoniker** enumerator,
                                uint32_t flags) override {
    (void)flags;
    if (enumerator == nullptr) return platform::E_POINTER;
    *enumerator = nullptr;
    if (TakeFault("devenum.category")) return platform::E_FAIL;
    auto listed = devices_->Listed(category);
    // An empty category gives S_FALSE and a null enumerator, not an enumerator over nothing;
    // callers must check the pointer before using it.
    if (listed.empty()) return platform::S_FALSE;
    *enumerator = Make<EnumMoniker>(std::move(listed)).Detach();
    return platform::S_OK;
  }

 private:
  // Not owned: the catalogue must outlive the objects created over it.
  DeviceCatalog* devices_;
};

}  // namespace

void DeviceCatalog::SetCameraLister(CameraLister lister) {
  std::lock_guard lock(mutex_);
  lister_ = std::move(lister);
}

std::vector<Device> DeviceCatalog::Listed(const Guid& category) const {
  // InCategory takes mutex_ itself, and one thread can't lock a std::mutex twice, so this runs
  // before the block below.
  std::vector<Device> listed = InCategory(category);
  CameraLister lister;
  {
    std::lock_guard lock(mutex_);
    lister = lister_;
  }
  if (category != platform::kCategoryVideoInputDevice || !lister ||
      platform::DeviceChoice::Instance().InForce().empty()) {
    return listed;
  }
  // A choice among cameras shows the chosen one alone of them, to every
  // search: the capture graph's and the control channel's. The lister runs
  // outside the catalogue's lock: it may read the platform's own state.
  const std::vector<std::string> hidden = platform::CamerasHiddenByChoice(lister());
  // Matching is by display name, so devices that hidden doesn't name stay listed: if it holds only
  // B, a list of A, B, C becomes A, C.
  std::erase_if(listed, [&](const Device& d) {
    return std::find(hidden.begin(), hidden.end(), platform::Narrow(d.displayName)) != hidden.end();
  });
  return listed;
}

void DeviceCatalog::Add(Device device) {
  std::lock_guard lock(mutex_);
  devices_.push_back(std::move(device));
}

void DeviceCatalog::Remove(const platform::WideString& displayName) {
  std::lock_guard lock(mutex_);
  // Entries sharing the name all go; no match leaves the list unchanged.
  std::erase_if(devices_, [&](const Device& d) { return d.displayName == displayName; });
}

void DeviceCatalog::Clear() {
  std::lock_guard lock(mutex_);
  // The lister stays set; only the devices go.
  devices_.clear();
}

void DeviceCatalog::RemoveCategory(const Guid& category) {
  std::lock_guard lock(mutex_);
  std::erase_if(devices_, [&](const Device& d) { return d.category == category; });
}

std::vector<Device> DeviceCatalog::InCategory(const Guid& category) const {
  std::lock_guard lock(mutex_);
  std::vector<Device> out;
  for (const auto& d : devices_) {
    if (d.category == category) out.push_back(d);
  }
  return out;
}

HRESULT DeviceCatalog::CreateEnumerator(const Guid& iid, void** object) {
  if (TakeFault("devenum.create")) return platform::E_FAIL;
  auto e = Make<CreateDevEnum>(this);
  // Leaves one reference, the caller's, once e lets go of its own.
  return e->QueryInterface(iid, object);
}

}  // namespace lv::system
