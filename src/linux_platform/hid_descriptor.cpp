/*
 * Walks the bytes of a HID report descriptor once, front to back, and builds a HidReportLayout.
 * Run decodes each short item and hands it to Main, Global or Local: global items change state
 * that lasts until it is set again, local items describe just the next main item, and an input,
 * output or feature item combines the two into a field and adds its bits to the total of its
 * report. Longest then turns those totals into byte lengths. Results reach the layout at the very
 * end, so an early return gives back an invalid layout with no fields.
 */
#include "linux_platform/hid_descriptor.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace lv::platform::linuxos {
namespace {

// Item types and the tags read here.
constexpr uint8_t kMain = 0;
constexpr uint8_t kGlobal = 1;
constexpr uint8_t kLocal = 2;
constexpr uint8_t kLongItem = 0xFE;

constexpr uint8_t kTagInput = 0x8;
constexpr uint8_t kTagOutput = 0x9;
constexpr uint8_t kTagCollection = 0xA;
constexpr uint8_t kTagFeature = 0xB;
constexpr uint8_t kTagEndCollection = 0xC;

constexpr uint8_t kTagUsagePage = 0x0;
constexpr uint8_t kTagReportSize = 0x7;
constexpr uint8_t kTagReportId = 0x8;
constexpr uint8_t kTagReportCount = 0x9;
constexpr uint8_t kTagPush = 0xA;
constexpr uint8_t kTagPop = 0xB;

constexpr uint8_t kTagUsage = 0x0;
constexpr uint8_t kTagUsageMinimum = 0x1;

constexpr uint32_t kConstant = 0x01;
constexpr uint32_t kVariable = 0x02;

// As deep as the kernel's HID core allows.
constexpr size_t kMaxPush = 4;
constexpr int kMaxCollections = 256;
// No field of a report can be wider than the longest report.
constexpr uint32_t kMaxReportBits = kMaxHidReport * 8;

// Push and Pop copy this struct whole, so a Pop brings back the report id, size and count along
// with the usage page.
struct Globals {
  uint16_t usagePage = 0;
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  uint8_t reportId = 0;
};

// Lives from one main item to the next: Main clears it on every path that lets parsing go on, so a
// usage cannot leak into a later field.
struct Locals {
  bool haveUsage = false;
  uint32_t usage = 0;  // extended: page in the high half when given
  bool extended = false;
};

// Keeps a view of the caller's bytes, not a copy, and serves for a single Run: the fields are
// moved out and the state is not reset.
class Parser {
 public:
  explicit Parser(std::span<const uint8_t> d) : d_(d) {}

  HidReportLayout Run() {
    HidReportLayout layout;
    if (d_.size() > kMaxHidDescriptor) return layout;
    size_t at = 0;
    while (at < d_.size()) {
      const uint8_t prefix = d_[at];
      if (prefix == kLongItem) {
        // bDataSize, bLongItemTag, then the data; no long item is defined.
        if (d_.size() - at < 3 || d_.size() - at - 3 < d_[at + 1]) return layout;
        at += 3u + d_[at + 1];
        continue;
      }
      // The low two bits code the data length, with 3 standing for four bytes. Prefix 0x75 gives
      // one data byte, type (0x75 >> 2) & 3 = 1 (global) and tag 7, the report size.
      const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
      if (d_.size() - at - 1 < size) return layout;
      uint32_t data = 0;
      // Data is little-endian: the bytes 34 12 become 0x1234. Shorter data is zero-extended, not
      // sign-extended.
      for (size_t k = 0; k < size; ++k) data |= static_cast<uint32_t>(d_[at + 1 + k]) << (8 * k);
      const uint8_t type = (prefix >> 2) & 3;
      const uint8_t tag = prefix >> 4;
      at += 1 + size;
      bool ok = true;
      if (type == kMain) ok = Main(tag, data);
      if (type == kGlobal) ok = Global(tag, data);
      if (type == kLocal) Local(tag, data, size);
      if (!ok) return layout;
    }
    if (collections_ != 0) return layout;
    layout.valid = true;
    layout.fields = std::move(fields_);
    layout.inputLength = Longest(HidReportType::kInput);
    layout.outputLength = Longest(HidReportType::kOutput);
    layout.featureLength = Longest(HidReportType::kFeature);
    return layout;
  }

 private:
  bool Main(uint8_t tag, uint32_t data) {
    HidReportType type;
    switch (tag) {
      case kTagInput:
        type = HidReportType::kInput;
        break;
      case kTagOutput:
        type = HidReportType::kOutput;
        break;
      case kTagFeature:
        type = HidReportType::kFeature;
        break;
      case kTagCollection:
        locals_ = Locals{};
        return ++collections_ <= kMaxCollections;
      case kTagEndCollection:
        locals_ = Locals{};
        // The count is tested before it drops, so an end without an open collection returns false
        // and stops the parse.
        return collections_-- > 0;
      default:
        locals_ = Locals{};
        return true;
    }
    const uint64_t bits = static_cast<uint64_t>(globals_.reportSize) * globals_.reportCount;
    // An item with no bits makes neither a field nor a total, so a kind that has only such items
    // keeps length 0.
    if (bits == 0) {
      locals_ = Locals{};
      return true;
    }
    // Totals are kept per kind and report id, so a report's items add up even when items of other
    // reports stand between them.
    uint64_t& total = bits_[{static_cast<int>(type), globals_.reportId}];
    total += bits;
    if (total > kMaxReportBits) return false;
    // Constant items are padding: their bits already count towards the length, but they make no
    // field. Three 1-bit buttons followed by 5 constant bits give one field and 8 bits.
    if ((data & kConstant) == 0) {
      HidField field;
      field.type = type;
      field.capability.reportId = globals_.reportId;
      field.capability.usagePage = globals_.usagePage;
      if (locals_.haveUsage) {
        field.capability.usage = static_cast<uint16_t>(locals_.usage);
        // A four-byte usage overrides the global page: 0xFF000001 yields page 0xFF00 and usage 1.
        if (locals_.extended) {
          field.capability.usagePage = static_cast<uint16_t>(locals_.usage >> 16);
        }
      }
      field.button = (data & kVariable) == 0 || globals_.reportSize == 1;
      fields_.push_back(field);
    }
    locals_ = Locals{};
    return true;
  }

  bool Global(uint8_t tag, uint32_t data) {
    switch (tag) {
      case kTagUsagePage:
        globals_.usagePage = static_cast<uint16_t>(data);
        return true;
      case kTagReportSize:
        if (data > 32) return false;  // no field is wider
        globals_.reportSize = data;
        return true;
      case kTagReportCount:
        if (data > kMaxReportBits) return false;
        globals_.reportCount = data;
        return true;
      case kTagReportId:
        // Id 0 is reserved for descriptors without ids.
        if (data == 0 || data > 0xFF) return false;
        globals_.reportId = static_cast<uint8_t>(data);
        return true;
      case kTagPush:
        if (depth_ == kMaxPush) return false;
        stack_[depth_++] = globals_;
        return true;
      case kTagPop:
        if (depth_ == 0) return false;
        globals_ = stack_[--depth_];
        return true;
      default:
        return true;
    }
  }

  void Local(uint8_t tag, uint32_t data, size_t size) {
    // The first usage (or the start of the first range) names the field.
    if ((tag != kTagUsage && tag != kTagUsageMinimum) || locals_.haveUsage) return;
    locals_.haveUsage = true;
    locals_.usage = data;
    // A shorter usage takes its page from the globals as they stand when the main item arrives,
    // not when the usage is read.
    locals_.extended = size == 4;
  }

  // Rounds bits up to whole bytes: 9 bits take (9 + 7) / 8 = 2 bytes, so the length is 3 with the
  // id byte. Main caps a total at 131072 bits, so the largest result is 16385 and fits in 16 bits.
  uint16_t Longest(HidReportType type) const {
    uint64_t longest = 0;
    bool any = false;
    for (const auto& [key, bits] : bits_) {
      if (key.first != static_cast<int>(type)) continue;
      any = true;
      longest = std::max(longest, (bits + 7) / 8);
    }
    // The report id byte is counted whether or not the reports have ids.
    return any ? static_cast<uint16_t>(longest + 1) : 0;
  }

  std::span<const uint8_t> d_;
  Globals globals_;
  Locals locals_;
  std::array<Globals, kMaxPush> stack_{};
  size_t depth_ = 0;
  int collections_ = 0;
  std::vector<HidField> fields_;
  std::map<std::pair<int, uint8_t>, uint64_t> bits_;
};

}  // namespace

HidReportLayout ParseHidReportDescriptor(std::span<const uint8_t> descriptor) {
  return Parser(descriptor).Run();
}

}  // namespace lv::platform::linuxos
