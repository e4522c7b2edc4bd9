// The device's descriptors read back the way a host driver reads them:
// every length checked against what is left and against its type's
// layout, every total against the descriptors it spans.
#include <gtest/gtest.h>

#include <map>

#include "platform/ks.h"
#include "platform/video.h"
#include "usb_camera.h"

namespace lv::usbcam {
namespace {

struct Descriptor {
  size_t offset;
  uint8_t length;
  uint8_t type;
  uint8_t subtype;
  const uint8_t* bytes;
};

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(Le16(p)) | static_cast<uint32_t>(Le16(p + 2)) << 16;
}

// Splits the block; fails the test on a length of 0 or 1 or past the end.
std::vector<Descriptor> Split(const std::vector<uint8_t>& block) {
  std::vector<Descriptor> out;
  for (size_t at = 0; at < block.size();) {
    const uint8_t length = block[at];
    EXPECT_GE(length, 2) << "at " << at;
    EXPECT_LE(at + length, block.size()) << "at " << at;
    if (length < 2 || at + length > block.size()) return {};
    out.push_back(
        {at, length, block[at + 1], length > 2 ? block[at + 2] : uint8_t{0}, block.data() + at});
    at += length;
  }
  return out;
}

constexpr uint8_t kCs = 0x24;

// The bLength each class-specific video descriptor must have, worked out
// from its own count fields.
size_t VideoLength(const Descriptor& d, bool control) {
  const uint8_t* b = d.bytes;
  if (control) {
    switch (d.subtype) {
      case 0x01:
        return 12u + b[11];  // header: interfaces in the collection
      case 0x02:
        return 15u + b[14];  // camera terminal: bControlSize
      case 0x03:
        return 9;  // output terminal
      case 0x05:
        return 10u + b[7];  // processing unit: bControlSize
      case 0x06:
        return 24u + b[21] + b[22 + b[21]];  // extension unit: pins + control size
    }
  } else {
    switch (d.subtype) {
      case 0x01:
        return 13u + b[3] * b[12];  // input header: formats x control size
      case 0x04:
        return 27;  // uncompressed format
      case 0x06:
        return 11;  // MJPEG format
      case 0x05:
      case 0x07:
        return 26u + 4u * b[25];  // frame: discrete intervals
      case 0x0D:
        return 6;  // colour matching
    }
  }
  return 0;
}

struct Parsed {
  std::vector<Descriptor> all;
  std::map<uint8_t, std::vector<Descriptor>> video;  // by subtype: control (0x1xx) or streaming
  int interfaces = 0;
};

// Catches a configuration block a host would reject or misread: lengths
// that do not add up, a total that does not span the block, class
// descriptors of another length than their layout, a VC or VS total that
// does not span its descriptors.
Parsed CheckConfiguration(const std::vector<uint8_t>& block) {
  Parsed p;
  p.all = Split(block);
  if (p.all.empty()) {
    ADD_FAILURE() << "configuration does not split";
    return p;
  }
  EXPECT_EQ(p.all[0].type, kDescriptorConfiguration);
  EXPECT_EQ(p.all[0].length, 9);
  EXPECT_EQ(Le16(block.data() + 2), block.size()) << "wTotalLength";
  int interfaceClass = -1, interfaceSubclass = -1;
  size_t vcHeader = 0, vcEnd = 0, vsHeader = 0, vsEnd = 0;
  for (const Descriptor& d : p.all) {
    if (d.type == kDescriptorInterface) {
      EXPECT_EQ(d.length, 9);
      ++p.interfaces;
      interfaceClass = d.bytes[5];
      interfaceSubclass = d.bytes[6];
    } else if (d.type == kDescriptorEndpoint) {
      EXPECT_EQ(d.length, 7);
    } else if (d.type == kDescriptorAssociation) {
      EXPECT_EQ(d.length, 8);
    } else if (d.type == 0x21) {
      EXPECT_EQ(d.length, 9);
    } else if (d.type == kCs && interfaceClass == 0x0E) {
      const bool control = interfaceSubclass == 1;
      EXPECT_EQ(d.length, VideoLength(d, control))
          << (control ? "VC" : "VS") << " subtype " << int(d.subtype);
      p.video[static_cast<uint8_t>(d.subtype | (control ? 0x80 : 0))].push_back(d);
      if (control && d.subtype == 0x01) vcHeader = d.offset;
      if (!control && d.subtype == 0x01) vsHeader = d.offset;
      if (control) vcEnd = d.offset + d.length;
      if (!control) vsEnd = d.offset + d.length;
    }
  }
  EXPECT_EQ(p.interfaces, block[4]) << "bNumInterfaces";
  EXPECT_EQ(Le16(block.data() + vcHeader + 5), vcEnd - vcHeader) << "VC wTotalLength";
  EXPECT_EQ(Le16(block.data() + vsHeader + 4), vsEnd - vsHeader) << "VS wTotalLength";
  return p;
}

// A GUID as USB descriptors carry it: the first three fields little-endian.
std::vector<uint8_t> GuidBytes(const platform::Guid& g) {
  std::vector<uint8_t> b(16);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<uint8_t>(g.data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<uint8_t>(g.data3 >> (8 * i));
  for (int i = 0; i < 8; ++i) b[8 + i] = g.data4[i];
  return b;
}

RigSettings Settings(const std::string& text) {
  RigSettings s;
  EXPECT_TRUE(ParseRigSettings(text, &s, nullptr)) << text;
  return s;
}

TEST(Descriptors, DeviceNamesTheCamera) {
  PrepareWorld(Settings(""), false);
  UsbCamera camera(Settings(""));
  const std::vector<uint8_t>& d = camera.Device().DeviceDescriptor();
  ASSERT_EQ(d.size(), 18u);
  EXPECT_EQ(d[0], 18);
  EXPECT_EQ(Le16(&d[2]), 0x0200);
  EXPECT_EQ(Le16(&d[8]), 0xEB1A);
  EXPECT_EQ(Le16(&d[10]), 0x7585);
  EXPECT_EQ(Le16(&d[12]), 0x0722);
  // The product string, UTF-16LE.
  std::vector<uint8_t> in;
  SetupPacket s{0x80, kRequestGetDescriptor, static_cast<uint16_t>(0x0300 | d[15]), 0x0409, 255};
  ASSERT_TRUE(camera.Device().Control(s, nullptr, 0, &in));
  std::string name;
  for (size_t i = 2; i + 1 < in.size(); i += 2) name.push_back(static_cast<char>(in[i]));
  EXPECT_EQ(in[0], in.size());
  EXPECT_EQ(name, "Lumenvista HD");
}

// Catches a serial setting that does not reach the device descriptor, or
// a serial string offered by a rig that has none (a camera without one
// stalls the request, as the driver then expects).
TEST(Descriptors, TheSerialSettingNamesTheDevice) {
  for (const std::string serial : {"", "LVRIG-2"}) {
    const RigSettings settings = Settings(serial.empty() ? "" : "serial=" + serial);
    PrepareWorld(settings, false);
    UsbCamera camera(settings);
    const std::vector<uint8_t>& d = camera.Device().DeviceDescriptor();
    ASSERT_EQ(d.size(), 18u);
    EXPECT_EQ(d[16], serial.empty() ? 0 : 2) << serial;
    std::vector<uint8_t> in;
    SetupPacket s{0x80, kRequestGetDescriptor, 0x0302, 0x0409, 255};
    ASSERT_EQ(camera.Device().Control(s, nullptr, 0, &in), !serial.empty()) << serial;
    std::string text;
    for (size_t i = 2; i + 1 < in.size(); i += 2) text.push_back(static_cast<char>(in[i]));
    EXPECT_EQ(text, serial);
  }
}

// Catches descriptors that disagree with the settings or the library: the
// extension unit (with the bridge maker's GUID, selectors 1 to 5) and the
// HID interface exist as the channel says; the chain runs from the camera
// through the processing unit and the extension unit (when there is one) to
// the output terminal, as the library's topology walk expects of the
// camera's function; both formats have both sizes at the fps
// setting's interval and the exact YUY2 frame size.
TEST(Descriptors, ConfigurationIsConsistentForEveryChannel) {
  struct Case {
    const char* settings;
    bool xu;
    bool hid;
    uint32_t interval;
  };
  for (const Case& c :
       {Case{"", true, true, 333333}, Case{"channel=xu,fps=12", true, false, 833333},
        Case{"channel=hid", false, true, 333333},
        Case{"channel=none,fps=1000", false, false, 10000}}) {
    SCOPED_TRACE(c.settings);
    const RigSettings settings = Settings(c.settings);
    PrepareWorld(settings, false);
    UsbCamera camera(settings);
    const Parsed p = CheckConfiguration(camera.Device().ConfigurationDescriptor());
    EXPECT_EQ(p.interfaces, c.hid ? 3 : 2);
    const auto units = p.video.find(0x86);
    ASSERT_EQ(units != p.video.end(), c.xu);
    const auto& output = p.video.at(0x83).at(0);
    if (c.xu) {
      const uint8_t* xu = units->second.at(0).bytes;
      EXPECT_EQ(std::vector<uint8_t>(xu + 4, xu + 20), GuidBytes(platform::kIidExtensionUnitNode));
      EXPECT_EQ(xu[20], 5);                                // bNumControls
      EXPECT_EQ(xu[24], 0x1F);                             // selectors 1 to 5
      EXPECT_EQ(output.bytes[7], xu[3]);                   // the terminal reads from the unit
      EXPECT_EQ(xu[22], p.video.at(0x85).at(0).bytes[3]);  // which reads from the processing unit
    } else {
      EXPECT_EQ(output.bytes[7], p.video.at(0x85).at(0).bytes[3]);
    }
    // The processing unit reads from the camera.
    EXPECT_EQ(p.video.at(0x85).at(0).bytes[4], p.video.at(0x82).at(0).bytes[3]);
    ASSERT_EQ(p.video.at(0x04).size(), 1u);
    ASSERT_EQ(p.video.at(0x06).size(), 1u);
    const std::vector<uint8_t> yuy2(p.video.at(0x04)[0].bytes + 5, p.video.at(0x04)[0].bytes + 21);
    EXPECT_EQ(yuy2, GuidBytes(platform::kSubtypeYuy2));
    for (uint8_t subtype : {0x05, 0x07}) {
      const auto& frames = p.video.at(subtype);
      ASSERT_EQ(frames.size(), 2u);
      const uint16_t sizes[2][2] = {{1920, 1080}, {1280, 720}};
      for (size_t i = 0; i < 2; ++i) {
        const uint8_t* f = frames[i].bytes;
        EXPECT_EQ(Le16(f + 5), sizes[i][0]);
        EXPECT_EQ(Le16(f + 7), sizes[i][1]);
        EXPECT_EQ(Le32(f + 21), c.interval);  // default interval
        EXPECT_EQ(f[25], 1);
        EXPECT_EQ(Le32(f + 26), c.interval);
        if (subtype == 0x05) {
          EXPECT_EQ(Le32(f + 17), uint32_t{sizes[i][0]} * sizes[i][1] * 2);
        }
      }
    }
  }
}

// Catches a HID interface whose report descriptor the host cannot match
// to the bridge's reports: its length is the one the HID descriptor
// names, and it declares feature reports 0x87 of 4 and 0x93 of 40 bytes.
TEST(Descriptors, HidDeclaresTheBridgesFeatureReports) {
  PrepareWorld(Settings(""), false);
  UsbCamera camera(Settings(""));
  const Parsed p = CheckConfiguration(camera.Device().ConfigurationDescriptor());
  const Descriptor* hid = nullptr;
  for (const Descriptor& d : p.all) {
    if (d.type == 0x21) hid = &d;
  }
  ASSERT_NE(hid, nullptr);
  const std::vector<uint8_t>& report = HidReportDescriptor();
  EXPECT_EQ(Le16(hid->bytes + 7), report.size());
  // Walk the short items: report id, report size and count, feature.
  std::map<int, int> featureBytes;
  int id = 0, size = 0, count = 0;
  for (size_t at = 0; at < report.size();) {
    const uint8_t prefix = report[at];
    const size_t n = (prefix & 3) == 3 ? 4 : (prefix & 3);
    ASSERT_LE(at + 1 + n, report.size());
    int value = 0;
    for (size_t k = 0; k < n; ++k) value |= report[at + 1 + k] << (8 * k);
    switch (prefix & 0xFC) {
      case 0x84:
        id = value;
        break;
      case 0x74:
        size = value;
        break;
      case 0x94:
        count = value;
        break;
      case 0xB0:
        featureBytes[id] += size * count / 8;
        break;
    }
    at += 1 + n;
  }
  EXPECT_EQ(featureBytes, (std::map<int, int>{{0x87, 4}, {0x93, 40}}));
}

}  // namespace
}  // namespace lv::usbcam
