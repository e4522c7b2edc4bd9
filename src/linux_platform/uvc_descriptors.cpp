#include "linux_platform/uvc_descriptors.h"

#include <optional>

namespace lv::platform::linuxos {
namespace {

constexpr uint8_t kDescriptorConfiguration = 0x02;
constexpr uint8_t kDescriptorInterface = 0x04;
constexpr uint8_t kClassSpecificInterface = 0x24;
constexpr uint8_t kVideoClass = 0x0E;
constexpr uint8_t kVideoControlSubclass = 0x01;

// Video control descriptor subtypes.
constexpr uint8_t kInputTerminal = 0x02;
constexpr uint8_t kOutputTerminal = 0x03;
constexpr uint8_t kSelectorUnit = 0x04;
constexpr uint8_t kProcessingUnit = 0x05;
constexpr uint8_t kExtensionUnit = 0x06;
constexpr uint8_t kEncodingUnit = 0x07;
constexpr uint16_t kCameraTerminalType = 0x0201;

uint16_t Le16(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

// Each entity parser gets one whole descriptor (d.size() == bLength, at
// least 3 bytes) and checks its length against its own layout.

std::optional<UvcEntity> InputTerminal(std::span<const uint8_t> d) {
  // bTerminalID, wTerminalType, bAssocTerminal, iTerminal.
  if (d.size() < 8) return std::nullopt;
  UvcEntity e;
  e.id = d[3];
  e.terminalType = Le16(d, 4);
  e.kind = UvcEntityKind::kInputTerminal;
  if (e.terminalType == kCameraTerminalType) {
    // Three focal length fields, then bControlSize and the controls.
    if (d.size() < 15 || d.size() < 15u + d[14]) return std::nullopt;
    e.kind = UvcEntityKind::kCameraTerminal;
  }
  return e;
}

std::optional<UvcEntity> OutputTerminal(std::span<const uint8_t> d) {
  // bTerminalID, wTerminalType, bAssocTerminal, bSourceID, iTerminal.
  if (d.size() < 9) return std::nullopt;
  UvcEntity e;
  e.kind = UvcEntityKind::kOutputTerminal;
  e.id = d[3];
  e.terminalType = Le16(d, 4);
  return e;
}

std::optional<UvcEntity> SelectorUnit(std::span<const uint8_t> d) {
  // bUnitID, bNrInPins (p), baSourceID[p], iSelector.
  if (d.size() < 5 || d.size() < 6u + d[4]) return std::nullopt;
  UvcEntity e;
  e.kind = UvcEntityKind::kSelectorUnit;
  e.id = d[3];
  return e;
}

std::optional<UvcEntity> ProcessingUnit(std::span<const uint8_t> d) {
  // bUnitID, bSourceID, wMaxMultiplier, bControlSize (n), bmControls[n],
  // iProcessing (and bmVideoStandards from version 1.1 on).
  if (d.size() < 8 || d.size() < 9u + d[7]) return std::nullopt;
  UvcEntity e;
  e.kind = UvcEntityKind::kProcessingUnit;
  e.id = d[3];
  return e;
}

std::optional<UvcEntity> ExtensionUnit(std::span<const uint8_t> d) {
  // bUnitID, guidExtensionCode, bNumControls, bNrInPins (p),
  // baSourceID[p], bControlSize (n), bmControls[n], iExtension.
  if (d.size() < 22) return std::nullopt;
  const size_t pins = d[21];
  if (d.size() < 23 + pins) return std::nullopt;
  const size_t controlSize = d[22 + pins];
  if (d.size() < 24 + pins + controlSize) return std::nullopt;
  UvcEntity e;
  e.kind = UvcEntityKind::kExtensionUnit;
  e.id = d[3];
  e.guid = GuidFromDescriptor(d.subspan<4, 16>());
  e.controls = d[20];
  return e;
}

std::optional<UvcEntity> EncodingUnit(std::span<const uint8_t> d) {
  // bUnitID, bSourceID, iEncoding, bControlSize (n), bmControls[n],
  // bmControlsRuntime[n].
  if (d.size() < 7 || d.size() < 7u + 2u * d[6]) return std::nullopt;
  UvcEntity e;
  e.kind = UvcEntityKind::kEncodingUnit;
  e.id = d[3];
  return e;
}

std::optional<UvcEntity> Entity(std::span<const uint8_t> d) {
  switch (d[2]) {
    case kInputTerminal:
      return InputTerminal(d);
    case kOutputTerminal:
      return OutputTerminal(d);
    case kSelectorUnit:
      return SelectorUnit(d);
    case kProcessingUnit:
      return ProcessingUnit(d);
    case kExtensionUnit:
      return ExtensionUnit(d);
    case kEncodingUnit:
      return EncodingUnit(d);
    default:
      return std::nullopt;  // the header and subtypes that are no entity
  }
}

}  // namespace

Guid GuidFromDescriptor(std::span<const uint8_t, 16> b) {
  Guid g;
  g.data1 = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
            static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  g.data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
  g.data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
  for (size_t i = 0; i < 8; ++i) g.data4[i] = b[8 + i];
  return g;
}

std::vector<UvcFunction> ParseUvcFunctions(std::span<const uint8_t> descriptors,
                                           int configuration) {
  std::vector<UvcFunction> functions;
  bool inConfiguration = false;
  bool seenConfiguration = false;
  UvcFunction* current = nullptr;  // the video control interface being read
  size_t at = 0;
  while (descriptors.size() - at >= 2) {
    const size_t length = descriptors[at];
    if (length < 2 || length > descriptors.size() - at) break;
    const std::span<const uint8_t> d = descriptors.subspan(at, length);
    at += length;
    const uint8_t type = d[1];
    if (type == kDescriptorConfiguration) {
      // bConfigurationValue is the sixth byte of the 9 the descriptor has.
      const bool wanted =
          d.size() >= 9 && (configuration == 0 ? !seenConfiguration : d[5] == configuration);
      if (inConfiguration && !wanted) break;  // the wanted one has ended
      inConfiguration = wanted;
      seenConfiguration = seenConfiguration || d.size() >= 9;
      current = nullptr;
      continue;
    }
    if (!inConfiguration) continue;
    if (type == kDescriptorInterface) {
      current = nullptr;
      // bInterfaceNumber, bAlternateSetting, bNumEndpoints, class, subclass.
      if (d.size() < 9 || d[5] != kVideoClass || d[6] != kVideoControlSubclass || d[3] != 0) {
        continue;
      }
      functions.push_back(UvcFunction{d[2], {}});
      current = &functions.back();
      continue;
    }
    if (type != kClassSpecificInterface || current == nullptr || d.size() < 3) continue;
    if (std::optional<UvcEntity> e = Entity(d)) current->entities.push_back(*e);
  }
  return functions;
}

}  // namespace lv::platform::linuxos
