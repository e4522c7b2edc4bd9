// Kernel-streaming control of a filter: property requests, and the
// topology of the nodes inside it.
#pragma once

#include "platform/com.h"

namespace lv::platform {

inline constexpr Guid kNodeTypeDeviceSpecific =
    MakeGuid(0x941C7AC0, 0xC559, 0x11D0, 0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1);

class IKsControl : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x28F54685, 0x06FD, 0x11D2, 0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
  // One property request: `property` (set, id, flags, payload) in, `data`
  // out; `returned` receives the bytes written to data.
  virtual HRESULT KsProperty(void* property, uint32_t propertyLength, void* data,
                             uint32_t dataLength, uint32_t* returned) = 0;
};

class IKsTopologyInfo : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x720D4AC0, 0x7533, 0x11D0, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00);
  virtual HRESULT GetNumNodes(uint32_t* count) = 0;
  virtual HRESULT GetNodeType(uint32_t node, Guid* type) = 0;
  virtual HRESULT CreateNodeInstance(uint32_t node, const Guid& iid, void** object) = 0;
};

// The bridge maker's extension-unit node and control object.
inline constexpr Guid kIidExtensionUnitNode =
    MakeGuid(0x11737C14, 0x24A7, 0x4BB5, 0x81, 0xA0, 0x0D, 0x00, 0x38, 0x13, 0xB0, 0xC4);
inline constexpr Guid kClsidExtensionControl =
    MakeGuid(0xA0432DA0, 0xA887, 0x45F8, 0xB2, 0x8B, 0x66, 0x93, 0xC6, 0xB9, 0xE6, 0x19);

class IExtensionControl : public IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x6E92B5C0, 0x4D8A, 0x402A, 0xB5, 0x6C, 0xD2, 0xD2, 0x92, 0xE0, 0x23, 0x3B);
  // Seven methods the library does not call; they keep the slot order.
  virtual HRESULT Reserved1() = 0;
  virtual HRESULT Reserved2() = 0;
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT GetControl(uint32_t selector, uint32_t length, uint8_t* buffer) = 0;
  virtual HRESULT SetControl(uint32_t selector, uint32_t length, uint8_t* buffer) = 0;
  virtual HRESULT Probe(int32_t* result) = 0;
  virtual void Close() = 0;
};

}  // namespace lv::platform
