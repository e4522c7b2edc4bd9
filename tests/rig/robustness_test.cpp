// Control requests from a host that sends anything: every combination of
// request type, request, value, index and length the kernel could pass on,
// with data of any length, against every channel setting. Run under the
// sanitizers, it catches reads and writes past a buffer; in any build, an
// answer longer than the host asked for.
#include <gtest/gtest.h>

#include <random>

#include "usb_camera.h"

namespace lv::usbcam {
namespace {

TEST(Robustness, AnyControlRequestIsAnsweredWithinItsLength) {
  for (const char* channel : {"channel=both", "channel=none"}) {
    RigSettings settings;
    ASSERT_TRUE(ParseRigSettings(channel, &settings, nullptr));
    PrepareWorld(settings, false);
    UsbCamera camera(settings);
    std::mt19937 random(12345);
    // Requests near the ones the device knows are the likeliest to reach
    // deep into it: types, requests and selectors are drawn from small sets.
    const uint8_t types[] = {0x00, 0x01, 0x02, 0x80, 0x81, 0x82,
                             0x21, 0xA1, 0x22, 0xA2, 0x40, 0xC0};
    const uint8_t requests[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x06, 0x08, 0x09, 0x0A,
                                0x0B, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0xFF};
    std::vector<uint8_t> data;
    std::vector<uint8_t> in;
    for (int i = 0; i < 60000; ++i) {
      SetupPacket s;
      s.requestType = types[random() % std::size(types)];
      s.request = requests[random() % std::size(requests)];
      s.value = static_cast<uint16_t>((random() % 12) << 8 | (random() % 4 == 0 ? random() : 0));
      s.index = static_cast<uint16_t>((random() % 6) << 8 | random() % 4);
      s.length = static_cast<uint16_t>(random() % 3 == 0 ? random() % 300 : random());
      data.resize(s.DeviceToHost() ? 0 : random() % 300);
      for (uint8_t& b : data) b = static_cast<uint8_t>(random());
      if (i == 1000) {
        // Later requests meet a configured device too.
        SetupPacket configure{0x00, kRequestSetConfiguration, 1, 0, 0};
        ASSERT_TRUE(camera.Device().Control(configure, nullptr, 0, &in));
      }
      const bool ok = camera.Device().Control(s, data.data(), data.size(), &in);
      ASSERT_LE(in.size(), s.length) << i;
      if (!ok) {
        ASSERT_TRUE(in.empty()) << i;
      }
    }
  }
}

}  // namespace
}  // namespace lv::usbcam
