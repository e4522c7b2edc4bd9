// Reference counting and interface lookup for the system components' objects.
#pragma once

#include <atomic>
#include <utility>

#include "platform/com.h"

namespace lv::system {

using platform::ComPtr;
using platform::Guid;
using platform::HRESULT;

// Implements the three object methods for the interfaces listed. An object
// starts with one reference, owned by whoever made it (see Make).
template <class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (object == nullptr) return platform::E_POINTER;
    *object = nullptr;
    if (iid == platform::IUnknown::kIid) {
      *object = static_cast<platform::IUnknown*>(static_cast<First*>(this));
    } else if (!Find<First, Rest...>(iid, object)) {
      *object = QueryMore(iid);
      if (*object == nullptr) return platform::E_NOINTERFACE;
    }
    AddRef();
    return platform::S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ~ComObject() override = default;
  // Further interfaces (base interfaces of the listed ones, or interfaces an
  // object answers for on behalf of another part of the world). The caller
  // adds the reference.
  virtual void* QueryMore(const Guid& iid) {
    (void)iid;
    return nullptr;
  }

 private:
  template <class I, class... More>
  bool Find(const Guid& iid, void** object) {
    if (Cast<I>(static_cast<I*>(this), iid, object)) return true;
    if constexpr (sizeof...(More) > 0) {
      return Find<More...>(iid, object);
    } else {
      return false;
    }
  }
  // An interface answers for the interfaces it extends (named Parent).
  template <class I>
  static bool Cast(I* self, const Guid& iid, void** object) {
    if (iid == I::kIid) {
      *object = self;
      return true;
    }
    if constexpr (requires { typename I::Parent; }) {
      return Cast<typename I::Parent>(self, iid, object);
    } else {
      return false;
    }
  }

  std::atomic<uint32_t> refs_{1};
};

template <class T, class... Args>
ComPtr<T> Make(Args&&... args) {
  return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// Hands out an interface of an object the caller holds, with a reference.
template <class I, class T>
HRESULT Give(const ComPtr<T>& object, void** out) {
  if (out == nullptr) return platform::E_POINTER;
  I* p = object.Get();
  if (p == nullptr) {
    *out = nullptr;
    return platform::E_FAIL;
  }
  p->AddRef();
  *out = p;
  return platform::S_OK;
}

}  // namespace lv::system
