/*
 * Walks the monikers of one device category, either to copy names and paths into a DeviceList or
 * to bind the filter of a single device. Both walks start from OpenCategory and read each
 * moniker's property bag through OpenBag. Discovery passes a path from the first walk to the
 * second, so a device is found again by its text and not by its position.
 */
#include "bridge/device_list.h"

namespace lv::bridge {
namespace {

using namespace lv::platform;

// In-process server, handler and local server.
constexpr uint32_t kEnumeratorContext = 0x7;

// The category's monikers. S_OK with an enumerator, or the result to report.
HRESULT OpenCategory(ComRuntime& com, const Guid& category, ComPtr<IEnumMoniker>* monikers) {
  ComPtr<ICreateDevEnum> devices;
  HRESULT hr = CreateInstance(com, kClsidSystemDeviceEnum, kEnumeratorContext, &devices);
  if (Failed(hr)) return hr;
  if (!devices) return E_FAIL;
  hr = devices->CreateClassEnumerator(category, monikers->Receive(), 0);
  if (Failed(hr)) return hr;
  // Any success but S_OK means the category has no devices.
  if (hr != S_OK || !*monikers) return E_UNEXPECTED;
  return S_OK;
}

HRESULT OpenBag(IMoniker* moniker, ComPtr<IPropertyBag>* bag) {
  HRESULT hr = moniker->BindToStorage(IPropertyBag::kIid, bag->ReceiveVoid());
  // A success that delivers no bag becomes E_FAIL, so callers may use the bag after testing the
  // result alone.
  if (Succeeded(hr) && !*bag) hr = E_FAIL;
  return hr;
}

WideString Cut(WideString text) {
  if (text.size() > DeviceList::kMaxNameLength) text.resize(DeviceList::kMaxNameLength);
  return text;
}

}  // namespace

HRESULT EnumerateCategory(ComRuntime& com, const Guid& category, DeviceList* list) {
  *list = DeviceList{};
  ComPtr<IEnumMoniker> monikers;
  HRESULT hr = OpenCategory(com, category, &monikers);
  if (hr != S_OK) return hr;
  ComPtr<IMoniker> moniker;
  while (list->count < DeviceList::kMaxDevices && monikers->Next(moniker.Receive()) == S_OK) {
    if (!moniker) break;
    ComPtr<IPropertyBag> bag;
    hr = OpenBag(moniker.Get(), &bag);
    if (Failed(hr)) return hr;
    WideString name;
    // A nameless device takes no slot: count moves only at the end of a pass, so the next device
    // reuses this index.
    if (Failed(bag->Read(u"FriendlyName", &name))) continue;
    const int slot = list->count;
    list->friendlyNames[slot] = Cut(std::move(name));
    WideString path;
    if (Succeeded(bag->Read(u"DevicePath", &path))) list->devicePaths[slot] = Cut(std::move(path));
    ++list->count;
  }
  return S_OK;
}

HRESULT BindByPath(ComRuntime& com, const Guid& category, const WideString& path,
                   ComPtr<IBaseFilter>* filter) {
  filter->Reset();
  ComPtr<IEnumMoniker> monikers;
  HRESULT hr = OpenCategory(com, category, &monikers);
  if (hr != S_OK) return hr;
  ComPtr<IMoniker> moniker;
  while (monikers->Next(moniker.Receive()) == S_OK) {
    if (!moniker) break;
    ComPtr<IPropertyBag> bag;
    hr = OpenBag(moniker.Get(), &bag);
    if (Failed(hr)) return hr;
    WideString value;
    // The friendly name stands in only when the path cannot be read; clearing first keeps
    // leftovers of the failed read out of the comparison.
    if (Failed(bag->Read(u"DevicePath", &value))) {
      value.clear();
      if (Failed(bag->Read(u"FriendlyName", &value))) continue;
    }
    if (value != path) continue;
    hr = moniker->BindToObject(IBaseFilter::kIid, filter->ReceiveVoid());
    // A failed bind ends the search with its error; later devices are not tried.
    if (Failed(hr)) filter->Reset();
    return hr;
  }
  return S_OK;
}

}  // namespace lv::bridge
