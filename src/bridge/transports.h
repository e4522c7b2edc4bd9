// The four control channels to the bridge chip. Each file behind this
// header builds and parses the bytes of exactly one wire format; discovery
// (discovery.cpp) decides which of them is used.
#pragma once

#include <memory>

#include "bridge/transport.h"
#include "platform/hid.h"
#include "platform/ks.h"
#include "platform/video.h"

namespace lv::bridge {

// Feature reports of the bridge's HID interface.
inline constexpr uint8_t kHidCommandReport = 0x87;  // 4 data bytes
inline constexpr uint8_t kHidBlockReport = 0x93;    // 40 data bytes
inline constexpr uint32_t kHidCommandLength = 4;
inline constexpr uint32_t kHidBlockLength = 40;

// Kernel-streaming property sets and their properties.
inline constexpr platform::Guid kCapturePropertySet =
    platform::MakeGuid(0x85548EFB, 0x86C8, 0x4E57, 0xB2, 0xFA, 0x80, 0x2B, 0x1B, 0x86, 0xC2, 0xAA);
inline constexpr platform::Guid kReceiverPropertySet =
    platform::MakeGuid(0x846A4C4E, 0x76D8, 0x42EC, 0xA3, 0x33, 0x12, 0x1F, 0x36, 0x5A, 0x4D, 0xA8);
inline constexpr uint32_t kPropertyRegisterSelect = 0x1005;
inline constexpr uint32_t kPropertyRegisterValue = 0x1006;
inline constexpr uint32_t kPropertyI2cReadSetup = 0x1029;
inline constexpr uint32_t kPropertyI2cData = 0x102A;
inline constexpr uint32_t kPropertyReceiverI2c = 0x1036;
inline constexpr uint32_t kKsFlagGet = 1;
inline constexpr uint32_t kKsFlagSet = 2;
inline constexpr uint32_t kKsHeaderLength = 24;
inline constexpr uint32_t kKsRegisterBufferLength = 32;
inline constexpr uint32_t kKsI2cBufferLength = 104;
inline constexpr uint32_t kKsI2cPayloadOffset = 36;
inline constexpr uint8_t kReceiverBridgeSlave = 255;

// Extension-unit selectors.
inline constexpr uint32_t kSelectorFrame = 1;  // begin (block length) / end (1)
inline constexpr uint32_t kSelectorRegisterRead = 2;
inline constexpr uint32_t kSelectorRegisterWrite = 3;
inline constexpr uint32_t kSelectorI2cRead = 4;
inline constexpr uint32_t kSelectorI2cWrite = 5;

// Length of the I2C block of the extension unit and the HID reports, which
// is slave, length, completion byte and then the bytes of the transfer.
uint32_t I2cBlockLength(const I2cRequest& request);
// Writes the block into `out` (I2cBlockLength bytes).
void BuildI2cBlock(const I2cRequest& request, uint8_t* out);

// Takes over an open read-write handle of the bridge's HID interface.
std::unique_ptr<Transport> MakeHidTransport(platform::Hid* hid, platform::HidHandle handle);
// The extension unit's control object, found on `filter`, which is held
// until the transport closes.
std::unique_ptr<Transport> MakeExtensionUnitTransport(
    platform::ComPtr<platform::IBaseFilter> filter,
    platform::ComPtr<platform::IExtensionControl> control);
// kCaptureKsProperty or kReceiverKsProperty over the filter's property
// interface.
std::unique_ptr<Transport> MakeKsTransport(TransportKind kind,
                                           platform::ComPtr<platform::IKsControl> control);

}  // namespace lv::bridge
