// Extension-unit transport: the bridge maker's control object on the
// camera's vendor extension unit. A request is framed by a begin (selector
// 1 with the length of the command block) and an end (selector 1 with 1);
// the command itself goes to the selector of its kind. I2C transfers end
// with a look at the bridge's status.
#include <cstring>

#include "bridge/transports.h"
#include "hardware/bridge_registers.h"

namespace lv::bridge {
namespace {

using platform::ComPtr;
using platform::Succeeded;

class ExtensionUnitTransport final : public Transport {
 public:
  ExtensionUnitTransport(ComPtr<platform::IBaseFilter> filter,
                         ComPtr<platform::IExtensionControl> control)
      : filter_(std::move(filter)), control_(std::move(control)) {}
  ~ExtensionUnitTransport() override { Close(); }

  TransportKind Kind() const override { return TransportKind::kExtensionUnit; }
  // The begin byte counts the three block header bytes too.
  uint32_t MaxI2cBytes() const override { return 255 - 3; }

  bool ReadRegister(RegisterRequest* r) override {
    failure_ = nullptr;
    if (r->length > kMaxRegisterLength || !Begin(2)) return false;
    uint8_t command[2] = {r->reg, r->length};
    bool ok = Set(kSelectorRegisterRead, command, sizeof command);
    if (ok) ok = Get(kSelectorRegisterRead, r->value, r->length);
    End();
    return ok;
  }

  bool WriteRegister(const RegisterRequest& r) override {
    failure_ = nullptr;
    if (r.length > kMaxRegisterLength) return false;
    const uint32_t length = 2u + r.length;
    if (!Begin(length)) return false;
    uint8_t command[2 + kMaxRegisterLength] = {r.reg, r.length};
    std::memcpy(command + 2, r.value, r.length);
    const bool ok = Set(kSelectorRegisterWrite, command, length);
    End();
    return ok;
  }

  bool I2cWrite(const I2cRequest& r) override {
    failure_ = nullptr;
    const uint32_t length = I2cBlockLength(r);
    if (length > 255 || !Begin(length)) return false;
    uint8_t block[3 + 2 * kI2cBufferLength];
    BuildI2cBlock(r, block);
    const bool ok = Set(kSelectorI2cWrite, block, length);
    End();
    const bool clear = StatusClear();
    return ok && clear;
  }

  bool I2cRead(I2cRequest* r) override {
    failure_ = nullptr;
    if (AddressPresent(*r)) {
      I2cRequest select = *r;
      select.dataLength = 0;
      if (!I2cWrite(select)) return false;
    }
    if (!Begin(3)) return false;
    uint8_t command[3] = {static_cast<uint8_t>(r->slave), r->dataLength, 1};
    bool ok = Set(kSelectorI2cRead, command, sizeof command);
    if (ok) ok = Get(kSelectorI2cRead, r->data, r->dataLength);
    End();
    const bool clear = StatusClear();
    return ok && clear;
  }

  // The filter goes first, then the control object is closed and released.
  const char* FailureDetail() const override { return failure_; }

  void Close() override {
    filter_.Reset();
    if (control_) {
      control_->Close();
      control_.Reset();
    }
  }

 private:
  bool Set(uint32_t selector, uint8_t* bytes, uint32_t length) {
    return control_ && Succeeded(control_->SetControl(selector, length, bytes));
  }
  bool Get(uint32_t selector, uint8_t* bytes, uint32_t length) {
    return control_ && Succeeded(control_->GetControl(selector, length, bytes));
  }
  bool Begin(uint32_t length) {
    uint8_t byte = static_cast<uint8_t>(length);
    return Set(kSelectorFrame, &byte, 1);
  }
  void End() {
    uint8_t byte = 1;
    (void)Set(kSelectorFrame, &byte, 1);
  }

  bool StatusClear() {
    failure_ = I2cStatusFailure(*this);
    return failure_ == nullptr;
  }

  ComPtr<platform::IBaseFilter> filter_;
  ComPtr<platform::IExtensionControl> control_;
  const char* failure_ = nullptr;  // what the last primitive met, if known
};

}  // namespace

std::unique_ptr<Transport> MakeExtensionUnitTransport(ComPtr<platform::IBaseFilter> filter,
                                                      ComPtr<platform::IExtensionControl> control) {
  return std::make_unique<ExtensionUnitTransport>(std::move(filter), std::move(control));
}

}  // namespace lv::bridge
