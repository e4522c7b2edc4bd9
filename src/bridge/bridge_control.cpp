#include "bridge/bridge_control.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <string>

#include "bridge/transport.h"
#include "hardware/bridge_registers.h"
#include "hardware/sensor_registers.h"
#include "platform/com.h"
#include "platform/debug.h"

namespace lv::bridge {
namespace {

std::atomic<uint32_t> g_failures{0};

// Why a request failed. The callers of the sensor glue and the mode switch
// never learn of a failure, so the reason goes to the debug output.
enum class Refusal : uint8_t {
  kNone,
  kNotOpen,
  kCannotCarry,
  kNoMutex,
  kMutexTimedOut,
  kMutexAbandoned,
  kMutexFailed,
  kChannel,
};

struct Outcome {
  Refusal why = Refusal::kNone;
  const char* detail = nullptr;  // the channel's own words, for kChannel
  bool Failed() const { return why != Refusal::kNone; }
};

std::string RefusalText(const Outcome& o) {
  switch (o.why) {
    case Refusal::kNone:
      break;
    case Refusal::kNotOpen:
      return "no control channel is open";
    case Refusal::kCannotCarry:
      return std::string("the ") + BridgeChannelName() + " channel cannot carry the request";
    case Refusal::kNoMutex:
      return std::string("the bridge mutex \"") + kBridgeMutexName + "\" could not be made";
    case Refusal::kMutexTimedOut:
      return "the bridge mutex was not free within " + std::to_string(kBridgeMutexTimeoutMs) +
             " ms";
    case Refusal::kMutexAbandoned:
      return "the bridge mutex was abandoned by a holder that ended";
    case Refusal::kMutexFailed:
      return "waiting for the bridge mutex failed";
    case Refusal::kChannel:
      return std::string("the ") + BridgeChannelName() + " channel failed the request" +
             (o.detail != nullptr ? std::string(": ") + o.detail : std::string());
  }
  return "no failure";
}

HRESULT ResultOf(const Outcome& o) {
  return o.Failed() ? platform::E_FAIL : platform::S_OK;
}

// Counts a failed request and hands its outcome on.
Outcome Counted(Outcome o) {
  if (o.Failed()) {
    uint32_t seen = g_failures.load();
    while (seen != std::numeric_limits<uint32_t>::max() &&
           !g_failures.compare_exchange_weak(seen, seen + 1)) {
    }
  }
  return o;
}

Outcome Refused(Refusal why) {
  return Counted(Outcome{why, nullptr});
}

// Runs one transport call under the named mutex. Anything but a clean
// acquisition fails the request before the device is touched.
template <class Call>
Outcome Locked(Call call) {
  BridgeState& s = State();
  if (!s.mutex) return Outcome{Refusal::kNoMutex};
  switch (s.mutex->Wait(kBridgeMutexTimeoutMs)) {
    case platform::WaitResult::kAcquired:
      break;
    case platform::WaitResult::kTimedOut:
      return Outcome{Refusal::kMutexTimedOut};
    case platform::WaitResult::kAbandoned:
      return Outcome{Refusal::kMutexAbandoned};
    case platform::WaitResult::kFailed:
      return Outcome{Refusal::kMutexFailed};
  }
  const bool ok = call(*s.transport);
  const char* detail = ok ? nullptr : s.transport->FailureDetail();
  s.mutex->Release();
  return ok ? Outcome{} : Outcome{Refusal::kChannel, detail};
}

I2cRequest MakeI2cRequest(uint8_t slave, uint8_t addressLength, const uint8_t* address,
                          uint8_t dataLength) {
  I2cRequest r;
  r.slave = slave;
  r.flags = State().i2cFlags;
  if (addressLength != 0) {
    r.flags |= kI2cFlagAddress;
    r.addressLength = addressLength;
    std::memcpy(r.address, address, addressLength);
  }
  r.dataLength = dataLength;
  return r;
}

// Register values are 1 to 4 bytes; anything else cannot be carried.
bool RegisterLengthFits(uint8_t length) {
  return length >= 1 && length <= kMaxRegisterLength;
}

// Whether an I2C transfer can be put on the open channel's wire: the
// request holds 64 address and 64 data bytes, and each channel has its own
// limit on the two together.
bool I2cFits(uint8_t addressLength, const uint8_t* address, uint8_t dataLength,
             const uint8_t* data) {
  if ((addressLength != 0 && address == nullptr) || (dataLength != 0 && data == nullptr)) {
    return false;
  }
  if (addressLength > kI2cBufferLength || dataLength > kI2cBufferLength) return false;
  return static_cast<uint32_t>(addressLength) + dataLength <= State().transport->MaxI2cBytes();
}

}  // namespace

BridgeState& State() {
  // The connection lives until the next BridgeOpen or the end of the
  // process, which releases what it holds; tearing it down during static
  // destruction would reach device objects already gone.
  static BridgeState* state = new BridgeState();
  return *state;
}

int32_t BridgeOpen() {
  BridgeState& s = State();
  if (s.open != 0 || s.kind != TransportKind::kNone) BridgeClose();
  (void)platform::Current().com->Initialize();
  using Discovery = std::unique_ptr<Transport> (*)();
  for (Discovery discover : {&DiscoverHidReports, &DiscoverExtensionUnit,
                             &DiscoverCaptureKsProperty, &DiscoverReceiverKsProperty}) {
    std::unique_ptr<Transport> transport = discover();
    if (transport) {
      s.kind = transport->Kind();
      s.transport = std::move(transport);
      s.mutex = platform::Current().mutexes->Create(kBridgeMutexName);
      if (!s.mutex) {
        platform::ReportFailure([] {
          return std::string("the bridge mutex \"") + kBridgeMutexName +
                 "\" could not be made: every control request will fail";
        });
      }
      break;
    }
  }
  s.open = s.transport ? 1 : 0;
  // Its callers go on without a channel: the settings then reach only the
  // camera model, never the sensor.
  if (s.open == 0) {
    platform::ReportFailure([] {
      return std::string(
          "no control channel to the bridge answered (HID reports, extension unit, capture "
          "or receiver property set): settings will not reach the sensor");
    });
  }
  return s.open;
}

void BridgeClose() {
  BridgeState& s = State();
  if (s.transport) {
    s.transport->Close();
    s.transport.reset();
  }
  s.mutex.reset();
  s.kind = TransportKind::kNone;
  platform::Current().com->Uninitialize();
}

uint32_t BridgeFailureCount() {
  return g_failures.load();
}

const char* BridgeChannelName() {
  switch (State().kind) {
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

namespace {

Outcome ReadRegister(uint8_t reg, uint8_t length, uint32_t* value) {
  if (!State().transport) return Refused(Refusal::kNotOpen);
  if (value == nullptr || !RegisterLengthFits(length)) return Refused(Refusal::kCannotCarry);
  RegisterRequest r;
  r.reg = reg;
  r.length = length;
  const Outcome o = Locked([&](Transport& t) { return t.ReadRegister(&r); });
  if (!o.Failed()) {
    *value = static_cast<uint32_t>(r.value[0]) | static_cast<uint32_t>(r.value[1]) << 8 |
             static_cast<uint32_t>(r.value[2]) << 16 | static_cast<uint32_t>(r.value[3]) << 24;
  }
  return Counted(o);
}

Outcome WriteRegister(uint8_t reg, uint8_t length, const uint32_t* value) {
  if (!State().transport) return Refused(Refusal::kNotOpen);
  if (value == nullptr || !RegisterLengthFits(length)) return Refused(Refusal::kCannotCarry);
  RegisterRequest r;
  r.reg = reg;
  r.length = length;
  for (int i = 0; i < 4; ++i) r.value[i] = static_cast<uint8_t>(*value >> (8 * i));
  return Counted(Locked([&](Transport& t) { return t.WriteRegister(r); }));
}

Outcome I2cRead(uint8_t slave, uint8_t addressLength, const uint8_t* address, uint8_t dataLength,
                uint8_t* data) {
  if (State().open == 0 || !State().transport) return Refused(Refusal::kNotOpen);
  if (!I2cFits(addressLength, address, dataLength, data)) return Refused(Refusal::kCannotCarry);
  I2cRequest r = MakeI2cRequest(slave, addressLength, address, dataLength);
  const Outcome o = Locked([&](Transport& t) { return t.I2cRead(&r); });
  if (!o.Failed() && dataLength != 0) std::memcpy(data, r.data, dataLength);
  return Counted(o);
}

Outcome I2cWrite(uint8_t slave, uint8_t addressLength, const uint8_t* address, uint8_t dataLength,
                 const uint8_t* data) {
  if (State().open == 0 || !State().transport) return Refused(Refusal::kNotOpen);
  if (!I2cFits(addressLength, address, dataLength, data)) return Refused(Refusal::kCannotCarry);
  I2cRequest r = MakeI2cRequest(slave, addressLength, address, dataLength);
  if (dataLength != 0) std::memcpy(r.data, data, dataLength);
  return Counted(Locked([&](Transport& t) { return t.I2cWrite(r); }));
}

// The mode switch: its first failed step, in words, or empty. Its callers
// go on whatever it meets, so this is all that is left of a failure.
struct ModeSwitch {
  Outcome failed;
  const char* step = nullptr;  // "read" or "write"
  std::string Text() const {
    return "bridge register " + platform::ByteText(hardware::kBridgeMode) + " " + step + ": " +
           RefusalText(failed);
  }
};

ModeSwitch SwitchI2cMode(uint8_t mode, uint32_t flag) {
  BridgeState& s = State();
  ModeSwitch result;
  if (s.open == 0) return result;
  uint32_t value = 0;
  const Outcome read = ReadRegister(hardware::kBridgeMode, 1, &value);
  // Mode 1 clears the bit (and, as it always has, the bytes above the
  // register's one); any other mode sets it.
  value = mode == 1 ? (value & (0xFFu & ~uint32_t{hardware::kBridgeModeI2cBit}))
                    : (value | hardware::kBridgeModeI2cBit);
  const Outcome write = WriteRegister(hardware::kBridgeMode, 1, &value);
  s.i2cFlags = flag != 0 ? kI2cFlagMode : 0;
  if (read.Failed()) {
    result = ModeSwitch{read, "read"};
  } else if (write.Failed()) {
    result = ModeSwitch{write, "write"};
  }
  return result;
}

// "sensor register 0x0d write of 0x7d failed: ..." for a sensor transfer
// or the mode switch before it that failed.
void ReportSensorTransfer(const std::string& transfer, const Outcome& o, const ModeSwitch& mode,
                          const std::string& after) {
  if (!o.Failed() && !mode.failed.Failed()) return;
  platform::ReportFailure([&] {
    std::string text = "sensor register " + transfer;
    if (o.Failed()) {
      text += " failed: " + RefusalText(o);
      if (mode.failed.Failed()) text += " (the I2C mode switch before it failed too: ";
    } else {
      text += ": the I2C mode switch before it failed (";
    }
    if (mode.failed.Failed()) text += mode.Text() + ")";
    return text + after;
  });
}

}  // namespace

void BridgeSetI2cMode(uint8_t mode, uint32_t flag) {
  const ModeSwitch s = SwitchI2cMode(mode, flag);
  if (s.failed.Failed()) {
    platform::ReportFailure([&] { return "I2C mode switch failed: " + s.Text(); });
  }
}

HRESULT BridgeReadRegister(uint8_t reg, uint8_t length, uint32_t* value) {
  return ResultOf(ReadRegister(reg, length, value));
}

HRESULT BridgeWriteRegister(uint8_t reg, uint8_t length, const uint32_t* value) {
  return ResultOf(WriteRegister(reg, length, value));
}

HRESULT BridgeI2cRead(uint8_t slave, uint8_t addressLength, const uint8_t* address,
                      uint8_t dataLength, uint8_t* data) {
  return ResultOf(I2cRead(slave, addressLength, address, dataLength, data));
}

HRESULT BridgeI2cWrite(uint8_t slave, uint8_t addressLength, const uint8_t* address,
                       uint8_t dataLength, const uint8_t* data) {
  return ResultOf(I2cWrite(slave, addressLength, address, dataLength, data));
}

int32_t SensorWriteRegister(int32_t reg, int32_t value) {
  const ModeSwitch mode = SwitchI2cMode(2, 1);
  const uint8_t address = static_cast<uint8_t>(reg);
  const uint8_t data = static_cast<uint8_t>(value);
  const Outcome o = I2cWrite(hardware::kSensorSlave, 1, &address, 1, &data);
  if (o.Failed() || mode.failed.Failed()) {
    ReportSensorTransfer(platform::ByteText(address) + " write of " + platform::ByteText(data), o,
                         mode, "");
  }
  return 0;
}

int32_t SensorReadRegister(int32_t reg, uint8_t* value) {
  const ModeSwitch mode = SwitchI2cMode(2, 1);
  const uint8_t address = static_cast<uint8_t>(reg);
  const Outcome o = I2cRead(hardware::kSensorSlave, 1, &address, 1, value);
  if (o.Failed() || mode.failed.Failed()) {
    // The caller's byte stands in for the value that was not read.
    const std::string kept =
        o.Failed() && value != nullptr ? "; the byte keeps " + platform::ByteText(*value) : "";
    ReportSensorTransfer(platform::ByteText(address) + " read", o, mode, kept);
  }
  return 0;
}

}  // namespace lv::bridge
