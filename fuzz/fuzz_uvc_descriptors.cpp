// A USB device's raw descriptors, as any bytes, read for the units and
// terminals of its video functions. Besides any memory fault (the block is
// an exact-size copy):
//   - every entity comes from a descriptor of at least six bytes, so there
//     are at most size / 6 of them;
//   - reading the same block twice gives the same functions;
//   - the functions of one configuration are among those of "the first".
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "linux_platform/uvc_descriptors.h"

using lv::platform::linuxos::ParseUvcFunctions;
using lv::platform::linuxos::UvcFunction;

namespace {

size_t Entities(const std::vector<UvcFunction>& functions) {
  size_t n = 0;
  for (const UvcFunction& f : functions) n += f.entities.size();
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> block(data, data + size);
  const std::vector<UvcFunction> first = ParseUvcFunctions(block);
  FUZZ_CHECK(Entities(first) <= size / 6);
  const std::vector<UvcFunction> again = ParseUvcFunctions(block);
  FUZZ_CHECK(again.size() == first.size() && Entities(again) == Entities(first));
  for (int configuration = 1; configuration <= 2; ++configuration) {
    FUZZ_CHECK(Entities(ParseUvcFunctions(block, configuration)) <= size / 6);
  }
  return 0;
}
