// HID-report transport: every request is a command report (0x87) and a
// block report (0x93) sent or fetched as feature reports on the bridge's
// HID interface. I2C transfers end with a look at the bridge's status.
#include <cstring>

#include "bridge/transports.h"
#include "hardware/bridge_registers.h"

namespace lv::bridge {
namespace {

// Owns the handle but only borrows hid_, which must outlive it. Close marks the handle invalid, so
// the destructor may follow an explicit Close, and later requests fail in Command before reaching
// the device.
class HidTransport final : public Transport {
 public:
  HidTransport(platform::Hid* hid, platform::HidHandle handle) : hid_(hid), handle_(handle) {}
  ~HidTransport() override { Close(); }

  TransportKind Kind() const override { return TransportKind::kHidReports; }
  // The block holds slave, length and completion byte before the bytes.
  uint32_t MaxI2cBytes() const override { return kHidBlockLength - 3; }

  bool ReadRegister(RegisterRequest* r) override {
    failure_ = nullptr;
    uint8_t answer[kHidBlockLength];
    if (r->length > kMaxRegisterLength) return false;
    // The command's first byte selects the operation: 0 reads a register, 1 writes one, 2 reads
    // I2C and 3 writes I2C. Reading into a local block leaves the caller's value untouched on
    // failure.
    if (!Command(0, r->reg, r->length, 0) || !ReadBlock(answer)) return false;
    std::memcpy(r->value, answer, sizeof r->value);
    return true;
  }

  bool WriteRegister(const RegisterRequest& r) override {
    failure_ = nullptr;
    if (r.length > kMaxRegisterLength) return false;
    uint8_t block[2 + kMaxRegisterLength] = {r.reg, r.length};
    std::memcpy(block + 2, r.value, r.length);
    // The command must be accepted before its block is sent. A one-byte write has a three-byte
    // block: register, length 1 and the value.
    return Command(1, 0, 0, 0) && WriteBlock(block, 2u + r.length);
  }

  bool I2cWrite(const I2cRequest& r) override {
    failure_ = nullptr;
    const uint32_t length = I2cBlockLength(r);
    if (length > kHidBlockLength) return false;
    uint8_t block[kHidBlockLength];
    BuildI2cBlock(r, block);
    return Command(3, 0, 0, 0) && WriteBlock(block, length) && StatusClear();
  }

  bool I2cRead(I2cRequest* r) override {
    failure_ = nullptr;
    if (r->dataLength > MaxI2cBytes()) return false;
    // The address goes out first as a write without data. That write checks the bridge's status
    // itself, so a failed one stops the read and leaves its reason in failure_.
    if (AddressPresent(*r)) {
      I2cRequest select = *r;
      select.dataLength = 0;
      if (!I2cWrite(select)) return false;
    }
    if (!Command(2, static_cast<uint8_t>(r->slave), r->dataLength, 1)) return false;
    // Zeroing first means a failed fetch leaves zeros, not old bytes. A successful one copies the
    // whole block, whatever dataLength is, so data needs room for kHidBlockLength bytes.
    std::memset(r->data, 0, sizeof r->data);
    return ReadBlock(r->data) && StatusClear();
  }

  const char* FailureDetail() const override { return failure_; }

  void Close() override {
    if (handle_ == platform::kInvalidHidHandle) return;
    hid_->Close(handle_);
    handle_ = platform::kInvalidHidHandle;
  }

 private:
  bool Command(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t report[1 + kHidCommandLength] = {kHidCommandReport, a, b, c, d};
    return handle_ != platform::kInvalidHidHandle &&
           hid_->SetFeature(handle_, report, sizeof report);
  }

  bool WriteBlock(const uint8_t* bytes, uint32_t length) {
    // A short block is padded with zeros, as the report is sent at full size. The handle is not
    // tested here because both callers run Command first.
    uint8_t report[1 + kHidBlockLength] = {kHidBlockReport};
    std::memcpy(report + 1, bytes, length);
    return hid_->SetFeature(handle_, report, sizeof report);
  }

  // The answer is what follows the report-ID byte.
  bool ReadBlock(uint8_t* answer) {
    uint8_t report[1 + kHidBlockLength] = {kHidBlockReport};
    if (handle_ == platform::kInvalidHidHandle ||
        !hid_->GetFeature(handle_, report, sizeof report)) {
      return false;
    }
    std::memcpy(answer, report + 1, kHidBlockLength);
    return true;
  }

  bool StatusClear() {
    // The status check calls this object's ReadRegister, which clears failure_. The result is
    // stored after that call returns, so the reason survives.
    failure_ = I2cStatusFailure(*this);
    return failure_ == nullptr;
  }

  platform::Hid* hid_;
  platform::HidHandle handle_;
  const char* failure_ = nullptr;  // what the last primitive met, if known
};

}  // namespace

std::unique_ptr<Transport> MakeHidTransport(platform::Hid* hid, platform::HidHandle handle) {
  return std::make_unique<HidTransport>(hid, handle);
}

}  // namespace lv::bridge
