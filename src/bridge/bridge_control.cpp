/*
 * Carries bridge register requests, I2C transfers and sensor register accesses over the first
 * control channel that Open finds. The member functions pass the shared BridgeState (transport,
 * named mutex, I2C flags) to free functions that check the request, run one transport call under
 * the mutex through Locked, and count a failure through Counted. An Outcome travels back up with
 * the reason; the plain requests reduce it to an HRESULT, while the mode switch and sensor calls
 * turn it into debug text. Open has to come first: without a transport every request is refused
 * before the mutex is touched. A sensor access switches the I2C mode before its transfer, because
 * the switch also sets the flags that the transfer carries.
 */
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

// The count the extension reports is the process's, across every library
// object made and destroyed in it (LvGetBridgeFailures): it cannot live in
// one of them.
std::atomic<uint32_t> g_failures{0};

// Returns string literals, so the pointer stays valid for the life of the process. kNone and a
// value outside the enumeration both end at "none".
const char* ChannelNameOf(TransportKind kind) {
  switch (kind) {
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

// A default-made Outcome means success. The detail pointer is borrowed from the transport and not
// copied, so it is turned into text while that transport still exists.
struct Outcome {
  Refusal why = Refusal::kNone;
  const char* detail = nullptr;  // the channel's own words, for kChannel
  bool Failed() const { return why != Refusal::kNone; }
};

// Names the channel from the state's present kind, so the text has to be made before Close sets
// the kind back to kNone.
std::string RefusalText(const BridgeState& s, const Outcome& o) {
  switch (o.why) {
    case Refusal::kNone:
      break;
    case Refusal::kNotOpen:
      return "no control channel is open";
    case Refusal::kCannotCarry:
      return std::string("the ") + ChannelNameOf(s.kind) + " channel cannot carry the request";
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
      return std::string("the ") + ChannelNameOf(s.kind) + " channel failed the request" +
             (o.detail != nullptr ? std::string(": ") + o.detail : std::string());
  }
  return "no failure";
}

// Every refusal becomes the same E_FAIL, so callers of the plain requests learn that a request
// failed but not why.
HRESULT ResultOf(const Outcome& o) {
  return o.Failed() ? platform::E_FAIL : platform::S_OK;
}

// Counts a failed request and hands its outcome on.
Outcome Counted(Outcome o) {
  if (o.Failed()) {
    // The count sticks at its maximum, 4294967295, instead of wrapping to 0. A failed exchange
    // reloads `seen`, so each retry tests the limit again and adds one to the newest count, and
    // failures on several threads are not lost.
    uint32_t seen = g_failures.load();
    while (seen != std::numeric_limits<uint32_t>::max() &&
           !g_failures.compare_exchange_weak(seen, seen + 1)) {
    }
  }
  return o;
}

// For requests turned away before Locked. What Locked returns is not counted there, so its callers
// pass it through Counted themselves; each request is thus counted once.
Outcome Refused(Refusal why) {
  return Counted(Outcome{why, nullptr});
}

// Runs one transport call under the named mutex. Anything but a clean
// acquisition fails the request before the device is touched.
template <class Call>
Outcome Locked(BridgeState& s, Call call) {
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
  // The mutex is held for just this one call. The failure detail is fetched before the release,
  // while no other holder of the mutex can be using the bridge.
  const bool ok = call(*s.transport);
  const char* detail = ok ? nullptr : s.transport->FailureDetail();
  s.mutex->Release();
  return ok ? Outcome{} : Outcome{Refusal::kChannel, detail};
}

// Copies the address without checking its length, so I2cFits must have accepted the request first.
// With no address the address flag stays clear and the request carries only data.
I2cRequest MakeI2cRequest(const BridgeState& s, uint8_t slave, uint8_t addressLength,
                          const uint8_t* address, uint8_t dataLength) {
  I2cRequest r;
  r.slave = slave;
  r.flags = s.i2cFlags;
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
bool I2cFits(const BridgeState& s, uint8_t addressLength, const uint8_t* address,
             uint8_t dataLength, const uint8_t* data) {
  // A null pointer is accepted when its length is 0, which lets a transfer leave out the address
  // or the data.
  if ((addressLength != 0 && address == nullptr) || (dataLength != 0 && data == nullptr)) {
    return false;
  }
  if (addressLength > kI2cBufferLength || dataLength > kI2cBufferLength) return false;
  // Reads the limit from the transport, so callers test for a null transport first. A sensor
  // access needs 1 address byte + 1 data byte = 2.
  return static_cast<uint32_t>(addressLength) + dataLength <= s.transport->MaxI2cBytes();
}

}  // namespace

BridgeControl::BridgeControl(const platform::Platform& platform) : platform_(platform) {}

BridgeControl::~BridgeControl() {
  // After an explicit Close both tests are false, so the destructor does not uninitialise COM a
  // second time.
  if (state_.transport || state_.kind != TransportKind::kNone) Close();
}

// Returns 1 when a channel was found and 0 when none was. Opening again first closes the channel
// in use.
int32_t BridgeControl::Open() {
  BridgeState& s = state_;
  if (s.open != 0 || s.kind != TransportKind::kNone) Close();
  (void)platform_.com->Initialize();
  using Discovery = std::unique_ptr<Transport> (*)(const platform::Platform&);
  // The order is the preference: the first discovery that yields a transport wins and the later
  // ones are not tried.
  for (Discovery discover : {&DiscoverHidReports, &DiscoverExtensionUnit,
                             &DiscoverCaptureKsProperty, &DiscoverReceiverKsProperty}) {
    std::unique_ptr<Transport> transport = discover(platform_);
    if (transport) {
      s.kind = transport->Kind();
      s.transport = std::move(transport);
      // Without the mutex the channel is kept and Open still returns 1; each request that gets as
      // far as Locked then fails with kNoMutex.
      s.mutex = platform_.mutexes->Create(kBridgeMutexName);
      if (!s.mutex) {
        platform::ReportFailure(platform_, [] {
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
    platform::ReportFailure(platform_, [] {
      return std::string(
          "no control channel to the bridge answered (HID reports, extension unit, capture "
          "or receiver property set): settings will not reach the sensor");
    });
  }
  return s.open;
}

// Uninitialises COM on every call, with or without a transport, so it is to be called at most once
// for each Open.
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
  return ChannelNameOf(state_.kind);
}

namespace {

// Joins the four value bytes lowest first: 0x34, 0x12, 0, 0 gives 0x1234. On failure the caller's
// value is left as it was.
Outcome ReadRegister(BridgeState& s, uint8_t reg, uint8_t length, uint32_t* value) {
  if (!s.transport) return Refused(Refusal::kNotOpen);
  if (value == nullptr || !RegisterLengthFits(length)) return Refused(Refusal::kCannotCarry);
  RegisterRequest r;
  r.reg = reg;
  r.length = length;
  const Outcome o = Locked(s, [&](Transport& t) { return t.ReadRegister(&r); });
  if (!o.Failed()) {
    *value = static_cast<uint32_t>(r.value[0]) | static_cast<uint32_t>(r.value[1]) << 8 |
             static_cast<uint32_t>(r.value[2]) << 16 | static_cast<uint32_t>(r.value[3]) << 24;
  }
  return Counted(o);
}

Outcome WriteRegister(BridgeState& s, uint8_t reg, uint8_t length, const uint32_t* value) {
  if (!s.transport) return Refused(Refusal::kNotOpen);
  if (value == nullptr || !RegisterLengthFits(length)) return Refused(Refusal::kCannotCarry);
  RegisterRequest r;
  r.reg = reg;
  r.length = length;
  // Splits the value lowest byte first, the reverse of ReadRegister: 0x1234 becomes 0x34, 0x12, 0,
  // 0. All four bytes are filled whatever the length.
  for (int i = 0; i < 4; ++i) r.value[i] = static_cast<uint8_t>(*value >> (8 * i));
  return Counted(Locked(s, [&](Transport& t) { return t.WriteRegister(r); }));
}

Outcome I2cRead(BridgeState& s, uint8_t slave, uint8_t addressLength, const uint8_t* address,
                uint8_t dataLength, uint8_t* data) {
  if (s.open == 0 || !s.transport) return Refused(Refusal::kNotOpen);
  if (!I2cFits(s, addressLength, address, dataLength, data)) return Refused(Refusal::kCannotCarry);
  I2cRequest r = MakeI2cRequest(s, slave, addressLength, address, dataLength);
  const Outcome o = Locked(s, [&](Transport& t) { return t.I2cRead(&r); });
  // The caller's buffer is written only after a successful transfer; SensorReadRegister relies on
  // this when it reports the byte that was kept.
  if (!o.Failed() && dataLength != 0) std::memcpy(data, r.data, dataLength);
  return Counted(o);
}

Outcome I2cWrite(BridgeState& s, uint8_t slave, uint8_t addressLength, const uint8_t* address,
                 uint8_t dataLength, const uint8_t* data) {
  if (s.open == 0 || !s.transport) return Refused(Refusal::kNotOpen);
  if (!I2cFits(s, addressLength, address, dataLength, data)) return Refused(Refusal::kCannotCarry);
  I2cRequest r = MakeI2cRequest(s, slave, addressLength, address, dataLength);
  if (dataLength != 0) std::memcpy(r.data, data, dataLength);
  return Counted(Locked(s, [&](Transport& t) { return t.I2cWrite(r); }));
}

// The mode switch: its first failed step, in words, or empty. Its callers
// go on whatever it meets, so this is all that is left of a failure.
struct ModeSwitch {
  // Text may be called only when this holds a failure: step is null otherwise and cannot be
  // appended to a string.
  Outcome failed;
  const char* step = nullptr;  // "read" or "write"
  std::string Text(const BridgeState& s) const {
    return "bridge register " + platform::ByteText(hardware::kBridgeMode) + " " + step + ": " +
           RefusalText(s, failed);
  }
};

// With nothing open this returns an empty result and counts nothing, so a sensor access on a
// closed bridge is counted once, by its transfer, and not three times.
ModeSwitch SwitchI2cMode(BridgeState& s, uint8_t mode, uint32_t flag) {
  ModeSwitch result;
  if (s.open == 0) return result;
  uint32_t value = 0;
  const Outcome read = ReadRegister(s, hardware::kBridgeMode, 1, &value);
  // Mode 1 clears the bit (and, as it always has, the bytes above the
  // register's one); any other mode sets it.
  value = mode == 1 ? (value & (0xFFu & ~uint32_t{hardware::kBridgeModeI2cBit}))
                    : (value | hardware::kBridgeModeI2cBit);
  const Outcome write = WriteRegister(s, hardware::kBridgeMode, 1, &value);
  // Set whatever the outcome of the register write; MakeI2cRequest puts these flags into every
  // later I2C request until the next switch.
  s.i2cFlags = flag != 0 ? kI2cFlagMode : 0;
  // When both steps failed, the read is the one described, being the first; both have already been
  // counted.
  if (read.Failed()) {
    result = ModeSwitch{read, "read"};
  } else if (write.Failed()) {
    result = ModeSwitch{write, "write"};
  }
  return result;
}

// "sensor register 0x0d write of 0x7d failed: ..." for a sensor transfer
// or the mode switch before it that failed.
void ReportSensorTransfer(const platform::Platform& platform, const BridgeState& s,
                          const std::string& transfer, const Outcome& o, const ModeSwitch& mode,
                          const std::string& after) {
  if (!o.Failed() && !mode.failed.Failed()) return;
  platform::ReportFailure(platform, [&] {
    std::string text = "sensor register " + transfer;
    if (o.Failed()) {
      text += " failed: " + RefusalText(s, o);
      if (mode.failed.Failed()) text += " (the I2C mode switch before it failed too: ";
    } else {
      text += ": the I2C mode switch before it failed (";
    }
    // Closes the bracket opened in either branch above. If the transfer succeeded, the early
    // return guarantees that the mode switch failed, so the bracket is always matched.
    if (mode.failed.Failed()) text += mode.Text(s) + ")";
    return text + after;
  });
}

}  // namespace

void BridgeControl::SetI2cMode(uint8_t mode, uint32_t flag) {
  const ModeSwitch m = SwitchI2cMode(state_, mode, flag);
  if (m.failed.Failed()) {
    platform::ReportFailure(platform_, [&] { return "I2C mode switch failed: " + m.Text(state_); });
  }
}

// The bridge:: prefix is needed in these four members: an unqualified name would find the member
// itself and not the free function.
HRESULT BridgeControl::ReadRegister(uint8_t reg, uint8_t length, uint32_t* value) {
  return ResultOf(bridge::ReadRegister(state_, reg, length, value));
}

HRESULT BridgeControl::WriteRegister(uint8_t reg, uint8_t length, const uint32_t* value) {
  return ResultOf(bridge::WriteRegister(state_, reg, length, value));
}

HRESULT BridgeControl::I2cRead(uint8_t slave, uint8_t addressLength, const uint8_t* address,
                               uint8_t dataLength, uint8_t* data) {
  return ResultOf(bridge::I2cRead(state_, slave, addressLength, address, dataLength, data));
}

HRESULT BridgeControl::I2cWrite(uint8_t slave, uint8_t addressLength, const uint8_t* address,
                                uint8_t dataLength, const uint8_t* data) {
  return ResultOf(bridge::I2cWrite(state_, slave, addressLength, address, dataLength, data));
}

// Only the low byte of each argument is sent: register 0x10D becomes 0x0D and value 300 becomes
// 0x2C. The result is 0 even after a failure, which shows only in the debug output and the failure
// count.
int32_t BridgeControl::SensorWriteRegister(int32_t reg, int32_t value) {
  const ModeSwitch mode = SwitchI2cMode(state_, 2, 1);
  const uint8_t address = static_cast<uint8_t>(reg);
  const uint8_t data = static_cast<uint8_t>(value);
  const Outcome o = bridge::I2cWrite(state_, hardware::kSensorSlave, 1, &address, 1, &data);
  if (o.Failed() || mode.failed.Failed()) {
    ReportSensorTransfer(platform_, state_,
                         platform::ByteText(address) + " write of " + platform::ByteText(data), o,
                         mode, "");
  }
  return 0;
}

// Returns 0 on failure too, so a caller that must notice one can preset the byte, which then stays
// unchanged. A null pointer is refused as kCannotCarry, since one data byte is asked for.
int32_t BridgeControl::SensorReadRegister(int32_t reg, uint8_t* value) {
  const ModeSwitch mode = SwitchI2cMode(state_, 2, 1);
  const uint8_t address = static_cast<uint8_t>(reg);
  const Outcome o = bridge::I2cRead(state_, hardware::kSensorSlave, 1, &address, 1, value);
  if (o.Failed() || mode.failed.Failed()) {
    // The caller's byte stands in for the value that was not read.
    const std::string kept =
        o.Failed() && value != nullptr ? "; the byte keeps " + platform::ByteText(*value) : "";
    ReportSensorTransfer(platform_, state_, platform::ByteText(address) + " read", o, mode, kept);
  }
  return 0;
}

}  // namespace lv::bridge
