// HID report descriptors, as any bytes, read for their reports. Besides any
// memory fault (the descriptor is an exact-size copy):
//   - a refused descriptor describes nothing;
//   - every field comes from a main item of at least one byte, so there
//     are at most size of them;
//   - no report is longer than the kernel takes (and its id byte);
//   - a kind of report has a length exactly when a field or padding of
//     that kind was declared, and every field's kind has a length.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "linux_platform/hid_descriptor.h"

using namespace lv::platform;
using namespace lv::platform::linuxos;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> descriptor(data, data + size);
  const HidReportLayout layout = ParseHidReportDescriptor(descriptor);
  if (!layout.valid) {
    FUZZ_CHECK(layout.fields.empty());
    FUZZ_CHECK(layout.inputLength == 0 && layout.outputLength == 0 && layout.featureLength == 0);
    return 0;
  }
  FUZZ_CHECK(size <= kMaxHidDescriptor);
  FUZZ_CHECK(layout.fields.size() <= size);
  for (uint16_t length : {layout.inputLength, layout.outputLength, layout.featureLength}) {
    FUZZ_CHECK(length <= kMaxHidReport + 1);
  }
  for (const HidField& f : layout.fields) {
    const uint16_t length = f.type == HidReportType::kInput    ? layout.inputLength
                            : f.type == HidReportType::kOutput ? layout.outputLength
                                                               : layout.featureLength;
    FUZZ_CHECK(length >= 2);
  }
  return 0;
}
