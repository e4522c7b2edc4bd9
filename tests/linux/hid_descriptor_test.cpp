// Report descriptions read from HID report descriptors: the rig's, as the
// kernel hands it out, and small ones that break the rules.
#include "linux_platform/hid_descriptor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace lv::platform::linuxos {
namespace {

std::vector<uint8_t> RigDescriptor() {
  std::ifstream in(std::string(LUMENVISTA_SOURCE_DIR) +
                       "/tests/data/linux/sysfs-rig/devices/platform/vhci_hcd.0/usb1/1-1/"
                       "1-1:1.2/0003:EB1A:7585.0001/report_descriptor",
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Catches feature reports the library's HID discovery would not find: the
// rig declares value capabilities for reports 0x87 and 0x93 on the vendor
// page, feature reports of 4 and 40 bytes (41 with the id byte), and no
// input or output report.
TEST(HidDescriptor, TheRigDeclaresTheBridgesFeatureReports) {
  const HidReportLayout layout = ParseHidReportDescriptor(RigDescriptor());
  ASSERT_TRUE(layout.valid);
  ASSERT_EQ(layout.fields.size(), 2u);
  EXPECT_EQ(layout.fields[0].capability.reportId, 0x87);
  EXPECT_EQ(layout.fields[0].capability.usage, 2);
  EXPECT_EQ(layout.fields[1].capability.reportId, 0x93);
  EXPECT_EQ(layout.fields[1].capability.usage, 3);
  for (const HidField& f : layout.fields) {
    EXPECT_EQ(f.type, HidReportType::kFeature);
    EXPECT_FALSE(f.button);
    EXPECT_EQ(f.capability.usagePage, 0xFF00);
  }
  EXPECT_EQ(layout.featureLength, 41);
  EXPECT_EQ(layout.inputLength, 0);
  EXPECT_EQ(layout.outputLength, 0);
}

// Catches fields sorted into the wrong kind or report, padding taken for
// data, and lengths that forget a report or its id byte: a keyboard-like
// descriptor with one-bit modifier buttons, constant padding, an array of
// key codes and an output report of LEDs.
TEST(HidDescriptor, ButtonsValuesPaddingAndLengths) {
  const std::vector<uint8_t> d = {
      0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,  // generic desktop, keyboard, application
      0x85, 0x01,                          // report 1
      0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,  // key codes: modifiers
      0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  // 8 one-bit variables: buttons
      0x95, 0x01, 0x75, 0x08, 0x81, 0x03,  // a constant byte: padding
      0x95, 0x06, 0x75, 0x08, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,  // 6 key-code array
      0x85, 0x02, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05,              // report 2: LEDs
      0x95, 0x05, 0x75, 0x01, 0x91, 0x02,                          // 5 one-bit outputs
      0x95, 0x01, 0x75, 0x03, 0x91, 0x03,                          // 3 bits of padding
      0x85, 0x03, 0x06, 0x00, 0xFF, 0x09, 0x10, 0x75, 0x10, 0x95, 0x02, 0xB1, 0x02,  // feature
      0xC0};
  const HidReportLayout layout = ParseHidReportDescriptor(d);
  ASSERT_TRUE(layout.valid);
  ASSERT_EQ(layout.fields.size(), 4u);
  EXPECT_TRUE(layout.fields[0].button);   // modifiers
  EXPECT_TRUE(layout.fields[1].button);   // key-code array
  EXPECT_TRUE(layout.fields[2].button);   // LEDs
  EXPECT_FALSE(layout.fields[3].button);  // two 16-bit values
  EXPECT_EQ(layout.fields[0].capability.usagePage, 0x07);
  EXPECT_EQ(layout.fields[0].capability.usage, 0xE0);
  EXPECT_EQ(layout.fields[2].type, HidReportType::kOutput);
  EXPECT_EQ(layout.fields[2].capability.reportId, 2);
  EXPECT_EQ(layout.inputLength, 9);    // 8 bytes and the id
  EXPECT_EQ(layout.outputLength, 2);   // 1 byte and the id
  EXPECT_EQ(layout.featureLength, 5);  // 4 bytes and the id
}

// Catches a parser that follows a broken descriptor into a half-described
// interface or past its end: each rule broken refuses the whole
// descriptor, and a long item is stepped over.
TEST(HidDescriptor, BrokenDescriptorsAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool valid;
  };
  const Case cases[] = {
      {"an item cut short", {0x06, 0x00}, false},
      {"a pop with nothing pushed", {0xB4}, false},
      {"five pushes", {0xA4, 0xA4, 0xA4, 0xA4, 0xA4}, false},
      {"four pushes and four pops", {0xA4, 0xA4, 0xA4, 0xA4, 0xB4, 0xB4, 0xB4, 0xB4}, true},
      {"report id 0", {0x85, 0x00}, false},
      {"an end without a collection", {0xC0}, false},
      {"a collection never ended", {0xA1, 0x01}, false},
      {"a field wider than 32 bits", {0x75, 0x21}, false},
      {"a report longer than the kernel takes",
       {0x75, 0x20, 0x96, 0x01, 0x10, 0x81, 0x02},
       false},  // 4097 x 32 bits
      {"a long item stepped over",
       {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02},
       true},
      {"a long item cut short", {0xFE, 0x05, 0x10, 0xAA}, false},
      {"empty", {}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseHidReportDescriptor(c.bytes).valid, c.valid) << c.what;
  }
  const std::vector<uint8_t> tooLong(kMaxHidDescriptor + 1, 0x00);
  EXPECT_FALSE(ParseHidReportDescriptor(tooLong).valid);
}

}  // namespace
}  // namespace lv::platform::linuxos
