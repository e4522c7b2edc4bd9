// Bridge requests over each of the four control channels, against a bridge
// whose every answer comes from the input: the HID interface's feature
// reports, the extension unit's control object, the kernel-streaming
// property calls. Per call to the device one byte (below 0x20: the call
// fails), then the bytes it hands back. The requests themselves (register,
// lengths, slave, address and data) come from the same input and go
// through bridge control as the library's callers reach it. Besides any
// memory fault:
//   - a failed read leaves the caller's value or bytes as they were;
//   - an I2C read fills exactly the bytes asked for;
//   - every report, control and property call carries a buffer of the
//     size its wire format has.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bridge/bridge_control.h"
#include "bridge/transport.h"
#include "bridge/transports.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/hid.h"
#include "platform/ks.h"
#include "platform/platform.h"
#include "system/com_object.h"

namespace {

using namespace lv::platform;
using lv::fuzz::FuzzInput;

FuzzInput* g_bridge = nullptr;

// Whether the bridge takes the call; past the input's end it takes none.
bool Accepts() {
  return !g_bridge->Exhausted() && g_bridge->Byte() >= 0x20;
}

class FakeHid final : public Hid {
 public:
  bool EnumeratePresent(std::vector<std::string>* paths) override {
    paths->clear();
    return true;
  }
  HidHandle Open(const std::string&, uint32_t, uint32_t) override { return kInvalidHidHandle; }
  void Close(HidHandle) override {}
  bool GetAttributes(HidHandle, HidAttributes*) override { return false; }
  bool GetCaps(HidHandle, HidCaps*) override { return false; }
  bool GetButtonCaps(HidHandle, HidReportType, std::vector<HidCapability>*) override {
    return false;
  }
  bool GetValueCaps(HidHandle, HidReportType, std::vector<HidCapability>*) override {
    return false;
  }
  bool SetFeature(HidHandle handle, const uint8_t* buffer, uint32_t length) override {
    FUZZ_CHECK(handle == 7);
    FUZZ_CHECK(
        (buffer[0] == lv::bridge::kHidCommandReport &&
         length == 1 + lv::bridge::kHidCommandLength) ||
        (buffer[0] == lv::bridge::kHidBlockReport && length == 1 + lv::bridge::kHidBlockLength));
    return Accepts();
  }
  bool GetFeature(HidHandle handle, uint8_t* buffer, uint32_t length) override {
    FUZZ_CHECK(handle == 7);
    FUZZ_CHECK(buffer[0] == lv::bridge::kHidBlockReport &&
               length == 1 + lv::bridge::kHidBlockLength);
    if (!Accepts()) return false;
    g_bridge->Take(buffer, length);
    return true;
  }
};

class FakeUnit final : public lv::system::ComObject<IExtensionControl> {
 public:
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT GetControl(uint32_t selector, uint32_t length, uint8_t* buffer) override {
    FUZZ_CHECK(selector == lv::bridge::kSelectorRegisterRead ||
               selector == lv::bridge::kSelectorI2cRead);
    FUZZ_CHECK(length == 0 || buffer != nullptr);
    if (!Accepts()) return E_FAIL;
    g_bridge->Take(buffer, length);
    return S_OK;
  }
  HRESULT SetControl(uint32_t selector, uint32_t length, uint8_t* buffer) override {
    FUZZ_CHECK(selector >= lv::bridge::kSelectorFrame && selector <= lv::bridge::kSelectorI2cWrite);
    FUZZ_CHECK(length >= 1 && length <= 255 && buffer != nullptr);
    return Accepts() ? S_OK : E_FAIL;
  }
  HRESULT Probe(int32_t* result) override {
    *result = 1;
    return S_OK;
  }
  void Close() override {}
};

class FakeKs final : public lv::system::ComObject<IKsControl> {
 public:
  HRESULT KsProperty(void* property, uint32_t propertyLength, void* data, uint32_t dataLength,
                     uint32_t* returned) override {
    FUZZ_CHECK(property == data && propertyLength == dataLength);
    FUZZ_CHECK(dataLength == lv::bridge::kKsRegisterBufferLength ||
               dataLength == lv::bridge::kKsI2cBufferLength);
    if (!Accepts()) return E_FAIL;
    uint32_t flags = 0;
    std::memcpy(&flags, static_cast<uint8_t*>(data) + 20, sizeof flags);
    // A get answers after the header; a set hands nothing back.
    if (flags == lv::bridge::kKsFlagGet) {
      g_bridge->Take(static_cast<uint8_t*>(data) + lv::bridge::kKsHeaderLength,
                     dataLength - lv::bridge::kKsHeaderLength);
    }
    *returned = dataLength;
    return S_OK;
  }
};

class NoMutex final : public NamedMutex {
 public:
  WaitResult Wait(int) override { return WaitResult::kAcquired; }
  void Release() override {}
};

std::unique_ptr<lv::bridge::Transport> MakeTransport(uint8_t kind, FakeHid* hid) {
  using lv::bridge::TransportKind;
  switch (kind % 4) {
    case 0:
      return lv::bridge::MakeHidTransport(hid, 7);
    case 1:
      return lv::bridge::MakeExtensionUnitTransport(
          nullptr, ComPtr<IExtensionControl>::Adopt(lv::system::Make<FakeUnit>().Detach()));
    case 2:
      return lv::bridge::MakeKsTransport(
          TransportKind::kCaptureKsProperty,
          ComPtr<IKsControl>::Adopt(lv::system::Make<FakeKs>().Detach()));
    default:
      return lv::bridge::MakeKsTransport(
          TransportKind::kReceiverKsProperty,
          ComPtr<IKsControl>::Adopt(lv::system::Make<FakeKs>().Detach()));
  }
}

void Request(lv::bridge::BridgeControl& bridge, FuzzInput& in) {
  constexpr uint8_t kGuard = 0xC3;
  const uint8_t operation = in.Byte() % 4;
  if (operation < 2) {
    const uint8_t reg = in.Byte();
    const uint8_t length = in.Byte() % 6;  // 1..4 fit; 0 and 5 are refused
    uint32_t value = in.U32();
    const uint32_t before = value;
    if (operation == 0) {
      if (bridge.ReadRegister(reg, length, &value) != S_OK) {
        FUZZ_CHECK(value == before);
      }
    } else {
      (void)bridge.WriteRegister(reg, length, &value);
      FUZZ_CHECK(value == before);
    }
    return;
  }
  const uint8_t slave = in.Byte();
  const uint8_t addressLength = in.Byte() % 72;
  const uint8_t dataLength = in.Byte() % 72;
  std::vector<uint8_t> address(addressLength + 1u, 0);
  in.Take(address.data(), addressLength);
  std::vector<uint8_t> bytes(dataLength + 16u, kGuard);
  if (operation == 2) {
    const std::vector<uint8_t> before = bytes;
    const bool ok =
        bridge.I2cRead(slave, addressLength, address.data(), dataLength, bytes.data()) == S_OK;
    if (!ok) FUZZ_CHECK(bytes == before);
    for (size_t k = dataLength; k < bytes.size(); ++k) FUZZ_CHECK(bytes[k] == kGuard);
  } else {
    in.Take(bytes.data(), dataLength);
    (void)bridge.I2cWrite(slave, addressLength, address.data(), dataLength, bytes.data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzInput in(data + 1, size - 1);
  g_bridge = &in;
  static FakeHid hid;
  // Requests reach only the channel and the mutex set up below, never the
  // platform.
  static const Platform none;
  static lv::bridge::BridgeControl bridge(none);
  lv::bridge::BridgeState& state = bridge.State();
  state.transport = MakeTransport(data[0], &hid);
  state.kind = state.transport->Kind();
  state.mutex = std::make_unique<NoMutex>();
  state.open = 1;
  state.i2cFlags = (data[0] & 0x10) != 0 ? lv::bridge::kI2cFlagMode : 0;
  for (int i = 0; i < 8 && !in.Exhausted(); ++i) Request(bridge, in);
  state.transport->Close();
  state.transport.reset();
  state.mutex.reset();
  state.kind = lv::bridge::TransportKind::kNone;
  state.open = 0;
  g_bridge = nullptr;
  return 0;
}
