// The units and terminals of a USB device's video functions, read from its
// raw descriptors (what the sysfs `descriptors` file holds: the device
// descriptor, then each configuration with its interfaces and their
// class-specific descriptors). Every descriptor is checked against what is
// left of the block before a field is read, and every entity descriptor
// against the length its own count fields give; one that does not fit is
// left out, and the walk ends at a length that cannot be stepped over.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/guid.h"

namespace lv::platform::linuxos {

enum class UvcEntityKind {
  kCameraTerminal,  // input terminal of type camera
  kInputTerminal,   // any other input terminal
  kOutputTerminal,  // an output terminal (streaming or other)
  kSelectorUnit,
  kProcessingUnit,
  kExtensionUnit,
  kEncodingUnit,
};

struct UvcEntity {
  UvcEntityKind kind = UvcEntityKind::kInputTerminal;
  uint8_t id = 0;
  uint16_t terminalType = 0;  // terminals only
  Guid guid;                  // extension units only: guidExtensionCode
  uint8_t controls = 0;       // extension units only: bNumControls
};

// One video control interface and its entities in descriptor order.
struct UvcFunction {
  uint8_t interfaceNumber = 0;
  std::vector<UvcEntity> entities;
};

// The video control interfaces of the configuration whose value is
// `configuration` (0: the first configuration in the block).
std::vector<UvcFunction> ParseUvcFunctions(std::span<const uint8_t> descriptors,
                                           int configuration = 0);

// A GUID as USB descriptors carry it (the first three fields little-endian).
Guid GuidFromDescriptor(std::span<const uint8_t, 16> bytes);

}  // namespace lv::platform::linuxos
