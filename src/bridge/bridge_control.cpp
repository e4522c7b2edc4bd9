#include "bridge/bridge_control.h"

#include <atomic>
#include <cstring>
#include <limits>

#include "bridge/transport.h"
#include "hardware/bridge_registers.h"
#include "hardware/sensor_registers.h"
#include "platform/com.h"
#include "platform/platform.h"

namespace lv::bridge {
namespace {

// The count the extension reports is the process's, across every library
// object made and destroyed in it (LvGetBridgeFailures): it cannot live in
// one of them.
std::atomic<uint32_t> g_failures{0};

// Counts a failed request and hands its result on.
HRESULT Counted(HRESULT hr) {
  if (hr != platform::S_OK) {
    uint32_t seen = g_failures.load();
    while (seen != std::numeric_limits<uint32_t>::max() &&
           !g_failures.compare_exchange_weak(seen, seen + 1)) {
    }
  }
  return hr;
}

// Register values are 1 to 4 bytes; anything else cannot be carried.
bool RegisterLengthFits(uint8_t length) {
  return length >= 1 && length <= kMaxRegisterLength;
}

}  // namespace

BridgeControl::BridgeControl(const platform::Platform& platform) : platform_(platform) {}

BridgeControl::~BridgeControl() {
  if (state_.transport || state_.kind != TransportKind::kNone) Close();
}

// Anything but a clean acquisition fails the request before the device is
// touched.
template <class Call>
HRESULT BridgeControl::Locked(Call call) {
  BridgeState& s = state_;
  if (!s.mutex) return platform::E_FAIL;
  if (s.mutex->Wait(kBridgeMutexTimeoutMs) != platform::WaitResult::kAcquired) {
    return platform::E_FAIL;
  }
  const bool ok = call(*s.transport);
  s.mutex->Release();
  return ok ? platform::S_OK : platform::E_FAIL;
}

I2cRequest BridgeControl::MakeI2cRequest(uint8_t slave, uint8_t addressLength,
                                         const uint8_t* address, uint8_t dataLength) const {
  I2cRequest r;
  r.slave = slave;
  r.flags = state_.i2cFlags;
  if (addressLength != 0) {
    r.flags |= kI2cFlagAddress;
    r.addressLength = addressLength;
    std::memcpy(r.address, address, addressLength);
  }
  r.dataLength = dataLength;
  return r;
}

// Whether an I2C transfer can be put on the open channel's wire: the
// request holds 64 address and 64 data bytes, and each channel has its own
// limit on the two together.
bool BridgeControl::I2cFits(uint8_t addressLength, const uint8_t* address, uint8_t dataLength,
                            const uint8_t* data) const {
  if ((addressLength != 0 && address == nullptr) || (dataLength != 0 && data == nullptr)) {
    return false;
  }
  if (addressLength > kI2cBufferLength || dataLength > kI2cBufferLength) return false;
  return static_cast<uint32_t>(addressLength) + dataLength <= state_.transport->MaxI2cBytes();
}

int32_t BridgeControl::Open() {
  BridgeState& s = state_;
  if (s.open != 0 || s.kind != TransportKind::kNone) Close();
  (void)platform_.com->Initialize();
  using Discovery = std::unique_ptr<Transport> (*)(const platform::Platform&);
  for (Discovery discover : {&DiscoverHidReports, &DiscoverExtensionUnit,
                             &DiscoverCaptureKsProperty, &DiscoverReceiverKsProperty}) {
    std::unique_ptr<Transport> transport = discover(platform_);
    if (transport) {
      s.kind = transport->Kind();
      s.transport = std::move(transport);
      s.mutex = platform_.mutexes->Create(kBridgeMutexName);
      break;
    }
  }
  s.open = s.transport ? 1 : 0;
  return s.open;
}

void BridgeControl::Close() {
  BridgeState& s = state_;
  if (s.transport) {
    s.transport->Close();
    s.transport.reset();
  }
  s.mutex.reset();
  s.kind = TransportKind::kNone;
  platform_.com->Uninitialize();
}

uint32_t BridgeFailureCount() {
  return g_failures.load();
}

const char* BridgeControl::ChannelName() const {
  switch (state_.kind) {
    case TransportKind::kHidReports:
      return "hid";
    case TransportKind::kExtensionUnit:
      return "xu";
    case TransportKind::kCaptureKsProperty:
      return "ks";
    case TransportKind::kReceiverKsProperty:
      return "receiver";
    case TransportKind::kNone:
      break;
  }
  return "none";
}

void BridgeControl::SetI2cMode(uint8_t mode, uint32_t flag) {
  BridgeState& s = state_;
  if (s.open == 0) return;
  uint32_t value = 0;
  (void)ReadRegister(hardware::kBridgeMode, 1, &value);
  // Mode 1 clears the bit (and, as it always has, the bytes above the
  // register's one); any other mode sets it.
  value = mode == 1 ? (value & (0xFFu & ~uint32_t{hardware::kBridgeModeI2cBit}))
                    : (value | hardware::kBridgeModeI2cBit);
  (void)WriteRegister(hardware::kBridgeMode, 1, &value);
  s.i2cFlags = flag != 0 ? kI2cFlagMode : 0;
}

HRESULT BridgeControl::ReadRegister(uint8_t reg, uint8_t length, uint32_t* value) {
  if (!state_.transport || value == nullptr || !RegisterLengthFits(length)) {
    return Counted(platform::E_FAIL);
  }
  RegisterRequest r;
  r.reg = reg;
  r.length = length;
  const HRESULT hr = Locked([&](Transport& t) { return t.ReadRegister(&r); });
  if (hr == platform::S_OK) {
    *value = static_cast<uint32_t>(r.value[0]) | static_cast<uint32_t>(r.value[1]) << 8 |
             static_cast<uint32_t>(r.value[2]) << 16 | static_cast<uint32_t>(r.value[3]) << 24;
  }
  return Counted(hr);
}

HRESULT BridgeControl::WriteRegister(uint8_t reg, uint8_t length, const uint32_t* value) {
  if (!state_.transport || value == nullptr || !RegisterLengthFits(length)) {
    return Counted(platform::E_FAIL);
  }
  RegisterRequest r;
  r.reg = reg;
  r.length = length;
  for (int i = 0; i < 4; ++i) r.value[i] = static_cast<uint8_t>(*value >> (8 * i));
  return Counted(Locked([&](Transport& t) { return t.WriteRegister(r); }));
}

HRESULT BridgeControl::I2cRead(uint8_t slave, uint8_t addressLength, const uint8_t* address,
                               uint8_t dataLength, uint8_t* data) {
  if (state_.open == 0 || !state_.transport) return Counted(platform::E_FAIL);
  if (!I2cFits(addressLength, address, dataLength, data)) return Counted(platform::E_FAIL);
  I2cRequest r = MakeI2cRequest(slave, addressLength, address, dataLength);
  const HRESULT hr = Locked([&](Transport& t) { return t.I2cRead(&r); });
  if (hr == platform::S_OK && dataLength != 0) std::memcpy(data, r.data, dataLength);
  return Counted(hr);
}

HRESULT BridgeControl::I2cWrite(uint8_t slave, uint8_t addressLength, const uint8_t* address,
                                uint8_t dataLength, const uint8_t* data) {
  if (state_.open == 0 || !state_.transport) return Counted(platform::E_FAIL);
  if (!I2cFits(addressLength, address, dataLength, data)) return Counted(platform::E_FAIL);
  I2cRequest r = MakeI2cRequest(slave, addressLength, address, dataLength);
  if (dataLength != 0) std::memcpy(r.data, data, dataLength);
  return Counted(Locked([&](Transport& t) { return t.I2cWrite(r); }));
}

int32_t BridgeControl::SensorWriteRegister(int32_t reg, int32_t value) {
  SetI2cMode(2, 1);
  const uint8_t address = static_cast<uint8_t>(reg);
  const uint8_t data = static_cast<uint8_t>(value);
  (void)I2cWrite(hardware::kSensorSlave, 1, &address, 1, &data);
  return 0;
}

int32_t BridgeControl::SensorReadRegister(int32_t reg, uint8_t* value) {
  SetI2cMode(2, 1);
  const uint8_t address = static_cast<uint8_t>(reg);
  (void)I2cRead(hardware::kSensorSlave, 1, &address, 1, value);
  return 0;
}

}  // namespace lv::bridge
