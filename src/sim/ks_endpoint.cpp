// The kernel-streaming property sets of the bridge's driver: four
// properties on the camera's capture filter, one on the receiver filter.
// Each call is checked byte by byte (set identifier, property, get or set,
// buffer length, payload) before it reaches the bridge chip; the driver
// reads the chip's I2C status itself and fails a transfer the slave did
// not acknowledge.
//
// Event lines written here (payload = bytes 24 onward, hex, trailing zero
// bytes left out; <property> four hex digits):
//   ks.capture set <property> <length> [<payload>]
//   ks.capture get <property> <length> [<payload in>] -> [<payload out>]
//   ks.receiver ... the same for the receiver filter
//   ... failed                       appended when the call fails
// A line is recorded when the call returns, after the lines of what it
// caused on the chip.
// Faults taken here:
//   ks.capture, ks.receiver          the next call fails
#include <cstring>

#include "hardware/bridge_registers.h"
#include "platform/ks.h"
#include "sim/bridge_internal.h"
#include "sim/devices/event_log.h"
#include "sim/devices/faults.h"
#include "sim/world.h"
#include "system/com_object.h"

namespace lv::sim::bridge_internal {
namespace {

constexpr Guid kCaptureSet =
    platform::MakeGuid(0x85548EFB, 0x86C8, 0x4E57, 0xB2, 0xFA, 0x80, 0x2B, 0x1B, 0x86, 0xC2, 0xAA);
constexpr Guid kReceiverSet =
    platform::MakeGuid(0x846A4C4E, 0x76D8, 0x42EC, 0xA3, 0x33, 0x12, 0x1F, 0x36, 0x5A, 0x4D, 0xA8);
constexpr HRESULT kSetNotFound = static_cast<HRESULT>(0x80070492u);
constexpr uint32_t kGet = 1;
constexpr uint32_t kSet = 2;
constexpr uint32_t kPayload = 24;
constexpr uint32_t kBytes = 36;
constexpr uint32_t kRegisterBuffer = 32;
constexpr uint32_t kI2cBuffer = 104;
constexpr uint32_t kMaxI2c = kI2cBuffer - kBytes;

uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

Guid GetGuid(const uint8_t* at) {
  Guid g;
  g.data1 = Get32(at);
  g.data2 = static_cast<uint16_t>(at[4] | at[5] << 8);
  g.data3 = static_cast<uint16_t>(at[6] | at[7] << 8);
  std::memcpy(g.data4, at + 8, 8);
  return g;
}

std::string Hex4(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

class KsEndpoint final : public ComObject<platform::IKsControl> {
 public:
  KsEndpoint(bool receiver, uint64_t generation) : receiver_(receiver), generation_(generation) {}

  HRESULT KsProperty(void* property, uint32_t propertyLength, void* data, uint32_t dataLength,
                     uint32_t* returned) override {
    if (property == nullptr || data == nullptr) return platform::E_POINTER;
    if (returned != nullptr) *returned = 0;
    // The request is read in full before the answer is written, since the
    // two buffers may be one.
    uint8_t in[kI2cBuffer] = {};
    const uint32_t length = propertyLength;
    if (length < kPayload || length > kI2cBuffer || dataLength != length) {
      Record(Name() + " malformed length " + std::to_string(propertyLength) + "/" +
             std::to_string(dataLength) + " failed");
      return platform::E_INVALIDARG;
    }
    std::memcpy(in, property, length);
    uint8_t out[kI2cBuffer] = {};
    std::memcpy(out, in, kPayload);
    const uint32_t id = Get32(in + 16);
    const uint32_t flags = Get32(in + 20);
    std::string line = Name() +
                       (flags == kGet   ? " get "
                        : flags == kSet ? " set "
                                        : " flags? ") +
                       Hex4(id) + " " + std::to_string(length) + " " +
                       TrimmedHex(in + kPayload, length - kPayload);
    HRESULT hr = platform::E_FAIL;
    {
      World& w = TheWorld();
      std::lock_guard lock(w.mutex);
      // Two reasons give the same failure.  NOLINTNEXTLINE(bugprone-branch-clone)
      if (generation_ != w.generation || !Offered(w.options)) {
        hr = platform::E_FAIL;  // the device is gone
      } else if (GetGuid(in) != (receiver_ ? kReceiverSet : kCaptureSet)) {
        hr = kSetNotFound;
      } else if (TakeFault(Name())) {
        hr = platform::E_FAIL;
      } else {
        hr = receiver_ ? Receiver(w, id, flags, length, in, out)
                       : Capture(w, id, flags, length, in, out);
      }
    }
    if (flags == kGet && platform::Succeeded(hr)) {
      line += " -> " + TrimmedHex(out + kPayload, length - kPayload);
    }
    if (platform::Failed(hr)) line += " failed";
    Record(line);
    if (platform::Succeeded(hr)) {
      if (flags == kGet) std::memcpy(data, out, length);
      if (returned != nullptr) *returned = flags == kGet ? length : 0;
    }
    return hr;
  }

 private:
  std::string Name() const { return receiver_ ? "ks.receiver" : "ks.capture"; }
  bool Offered(const BridgeWorldOptions& o) const { return receiver_ ? o.receiverKs : o.captureKs; }
  bool ProbeFails(const World& w, uint8_t reg) const {
    const bool probe = receiver_ ? w.options.receiverKsProbe : w.options.captureKsProbe;
    return reg == hardware::kBridgeProbe && !probe;
  }

  // Kind 3: register select and value, I2C read setup and I2C data.
  HRESULT Capture(World& w, uint32_t id, uint32_t flags, uint32_t length, const uint8_t* in,
                  uint8_t* out) {
    switch (id) {
      case 0x1005: {
        if (flags != kSet || length != kRegisterBuffer) return platform::E_INVALIDARG;
        const uint32_t select = Get32(in + kPayload);
        const uint32_t code = select & 0xFF;
        if (select >> 16 != 0 || (code != 1 && code != 2 && code != 4)) {
          return platform::E_INVALIDARG;
        }
        selectedRegister_ = static_cast<uint8_t>(select >> 8);
        selectedLength_ = static_cast<uint8_t>(code);
        return platform::S_OK;
      }
      case 0x1006: {
        if (length != kRegisterBuffer || selectedLength_ == 0) return platform::E_INVALIDARG;
        if (flags == kGet) {
          if (ProbeFails(w, selectedRegister_)) return platform::E_FAIL;
          return w.chip.ReadRegister(selectedRegister_, selectedLength_, out + kPayload)
                     ? platform::S_OK
                     : platform::E_FAIL;
        }
        if (flags != kSet) return platform::E_INVALIDARG;
        return w.chip.WriteRegister(selectedRegister_, selectedLength_, in + kPayload)
                   ? platform::S_OK
                   : platform::E_FAIL;
      }
      case 0x1029: {
        if (flags != kSet || length != kI2cBuffer) return platform::E_INVALIDARG;
        const uint32_t slave = Get32(in + 24);
        const uint32_t addressCount = Get32(in + 28);
        const uint32_t readCount = Get32(in + 32);
        if (slave > 0xFF || addressCount > kMaxI2c || readCount > kMaxI2c ||
            addressCount + readCount > kMaxI2c) {
          return platform::E_INVALIDARG;
        }
        readSetup_ = true;
        readSlave_ = static_cast<uint8_t>(slave);
        readAddressCount_ = addressCount;
        readCount_ = readCount;
        std::memcpy(readAddress_, in + kBytes, addressCount);
        return platform::S_OK;
      }
      case 0x102A: {
        if (length != kI2cBuffer) return platform::E_INVALIDARG;
        if (flags == kGet) {
          if (!readSetup_) return platform::E_INVALIDARG;
          readSetup_ = false;
          return w.chip.I2cRead(readSlave_, readAddress_, readAddressCount_, out + kBytes,
                                readCount_, NowMs())
                     ? platform::S_OK
                     : platform::E_FAIL;
        }
        if (flags != kSet) return platform::E_INVALIDARG;
        return Write(w, in);
      }
      default:
        return platform::E_INVALIDARG;
    }
  }

  // Kind 4: one property for everything; slave 255 is the bridge itself.
  HRESULT Receiver(World& w, uint32_t id, uint32_t flags, uint32_t length, const uint8_t* in,
                   uint8_t* out) {
    if (id != 0x1036 || length != kI2cBuffer) return platform::E_INVALIDARG;
    const uint32_t slave = Get32(in + 24);
    const uint32_t count = Get32(in + 28);
    const uint32_t readCount = Get32(in + 32);
    if (slave > 0xFF) return platform::E_INVALIDARG;
    if (slave == 0xFF) {
      if (flags == kGet) {
        if (count != 1 || readCount < 1 || readCount > 4) return platform::E_INVALIDARG;
        const uint8_t reg = in[kBytes];
        if (ProbeFails(w, reg)) return platform::E_FAIL;
        return w.chip.ReadRegister(reg, static_cast<uint8_t>(readCount), out + kBytes)
                   ? platform::S_OK
                   : platform::E_FAIL;
      }
      if (flags != kSet || count < 2 || count > 5 || readCount != 0) {
        return platform::E_INVALIDARG;
      }
      return w.chip.WriteRegister(in[kBytes], static_cast<uint8_t>(count - 1), in + kBytes + 1)
                 ? platform::S_OK
                 : platform::E_FAIL;
    }
    if (flags == kGet) {
      if (count > kMaxI2c || readCount > kMaxI2c || count + readCount > kMaxI2c) {
        return platform::E_INVALIDARG;
      }
      uint8_t address[kMaxI2c];
      std::memcpy(address, in + kBytes, count);
      return w.chip.I2cRead(static_cast<uint8_t>(slave), address, count, out + kBytes, readCount,
                            NowMs())
                 ? platform::S_OK
                 : platform::E_FAIL;
    }
    if (flags != kSet) return platform::E_INVALIDARG;
    return Write(w, in);
  }

  // An I2C write: slave, count, a zero, then the bytes.
  HRESULT Write(World& w, const uint8_t* in) {
    const uint32_t slave = Get32(in + 24);
    const uint32_t count = Get32(in + 28);
    if (slave > 0xFF || count > kMaxI2c || Get32(in + 32) != 0) return platform::E_INVALIDARG;
    return w.chip.I2cWrite(static_cast<uint8_t>(slave), in + kBytes, count, true, NowMs())
               ? platform::S_OK
               : platform::E_FAIL;
  }

  bool receiver_;
  uint64_t generation_;
  uint8_t selectedRegister_ = 0;
  uint8_t selectedLength_ = 0;
  bool readSetup_ = false;
  uint8_t readSlave_ = 0;
  uint32_t readAddressCount_ = 0;
  uint32_t readCount_ = 0;
  uint8_t readAddress_[kMaxI2c] = {};
};

}  // namespace

HRESULT MakeKsEndpoint(bool receiver, const Guid& iid, void** object) {
  if (object == nullptr) return platform::E_POINTER;
  *object = nullptr;
  World& w = TheWorld();
  uint64_t generation = 0;
  {
    std::lock_guard lock(w.mutex);
    if (!(receiver ? w.options.receiverKs : w.options.captureKs)) return platform::E_NOINTERFACE;
    generation = w.generation;
  }
  auto endpoint = Make<KsEndpoint>(receiver, generation);
  return endpoint->QueryInterface(iid, object);
}

}  // namespace lv::sim::bridge_internal
