// Device enumeration: the system device enumerator lists the devices of a
// category as monikers, each with a display name, a property bag
// ("FriendlyName", "DevicePath") and a filter it binds to.
#pragma once

#include <string>

#include "platform/com.h"

namespace lv::platform {

inline constexpr Guid kClsidSystemDeviceEnum =
    MakeGuid(0x62BE5D10, 0x60EB, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
inline constexpr Guid kCategoryVideoInputDevice =
    MakeGuid(0x860BB310, 0x5D01, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
inline constexpr Guid kCategoryReceiverComponent =
    MakeGuid(0xFD0A5AF4, 0xB41D, 0x11D2, 0x9C, 0x95, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0);

// Wide text as the device world hands it out.
using WideString = std::u16string;

WideString Widen(const std::string& narrow);
std::string Narrow(const WideString& wide);

class IPropertyBag : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
  // Reads a text property; fails when the bag has no such property.
  virtual HRESULT Read(const WideString& name, WideString* value) = 0;
};

class IMoniker : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x0000000F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  virtual HRESULT GetDisplayName(WideString* name) = 0;
  // The device's property bag (IPropertyBag).
  virtual HRESULT BindToStorage(const Guid& iid, void** object) = 0;
  // The device's filter (IBaseFilter).
  virtual HRESULT BindToObject(const Guid& iid, void** object) = 0;
};

class IEnumMoniker : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x00000102, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  // S_OK with the next moniker, S_FALSE at the end.
  virtual HRESULT Next(IMoniker** moniker) = 0;
  virtual HRESULT Reset() = 0;
};

class ICreateDevEnum : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x29840822, 0x5B84, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
  // S_OK with an enumerator; S_FALSE (and none) when the category is empty.
  virtual HRESULT CreateClassEnumerator(const Guid& category, IEnumMoniker** enumerator,
                                        uint32_t flags) = 0;
};

}  // namespace lv::platform
