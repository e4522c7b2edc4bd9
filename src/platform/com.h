// A small reference-counted object model: objects are created from a class
// table by class and interface identifier, and reached through abstract
// interfaces found with QueryInterface. The library's capture and bridge
// code talk to the video and control world only through these interfaces.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/guid.h"
#include "platform/result.h"

namespace lv::platform {

// Class contexts of CreateInstance.
inline constexpr uint32_t kContextInprocServer = 0x1;
inline constexpr uint32_t kContextInprocHandler = 0x2;
inline constexpr uint32_t kContextLocalServer = 0x4;
inline constexpr uint32_t kContextAll = 0x17;

class IUnknown {
 public:
  static constexpr Guid kIid =
      MakeGuid(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  // Objects end through Release, never through delete on an interface.
  virtual ~IUnknown() = default;
};

// Owning interface pointer: releases what it holds.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  // Takes over a reference the caller already owns.
  static ComPtr Adopt(T* raw) {
    ComPtr p;
    p.ptr_ = raw;
    return p;
  }
  // Adds a reference of its own.
  static ComPtr Share(T* raw) {
    if (raw != nullptr) raw->AddRef();
    return Adopt(raw);
  }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_ != nullptr) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(const ComPtr& other) {
    if (this != &other) {
      Reset();
      ptr_ = other.ptr_;
      if (ptr_ != nullptr) ptr_->AddRef();
    }
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (ptr_ != nullptr) std::exchange(ptr_, nullptr)->Release();
  }
  T* Get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // Releases what is held and gives the slot for an out-parameter.
  T** Receive() {
    Reset();
    return &ptr_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  T* Detach() { return std::exchange(ptr_, nullptr); }

  // QueryInterface for interface U.
  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    if (ptr_ == nullptr) return E_POINTER;
    return ptr_->QueryInterface(U::kIid, out->ReceiveVoid());
  }

 private:
  T* ptr_ = nullptr;
};

// The object runtime: per-thread initialisation and the class table.
class ComRuntime {
 public:
  virtual ~ComRuntime() = default;
  // Apartment initialisation of the calling thread.
  virtual HRESULT Initialize() = 0;
  virtual void Uninitialize() = 0;
  // Whether the calling thread holds a successful initialisation.
  virtual bool ThreadInitialized() const = 0;
  virtual HRESULT CreateInstance(const Guid& clsid, IUnknown* outer, uint32_t context,
                                 const Guid& iid, void** object) = 0;
};

// CreateInstance through `com`, for the interface T.
template <class T>
HRESULT CreateInstance(ComRuntime& com, const Guid& clsid, uint32_t context, ComPtr<T>* out) {
  return com.CreateInstance(clsid, nullptr, context, T::kIid, out->ReceiveVoid());
}

}  // namespace lv::platform
