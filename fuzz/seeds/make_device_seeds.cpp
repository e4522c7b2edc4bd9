// Writes the seeds of the fuzz targets that play a device or a host: what
// the camera's drivers answer (linux_device), what its bridge answers on
// each channel (bridge_transports), what a USB/IP host sends (usbip), and
// the short texts of environment, sysfs and lvcam_options, each in its
// target's input layout. Not part of the build; rebuild the corpora with
//   g++ -std=c++20 -I tools/usbcam fuzz/seeds/make_device_seeds.cpp tools/usbcam/usbip_wire.cpp -o
//   /tmp/make_device_seeds /tmp/make_device_seeds fuzz/corpus
#include <linux/hidraw.h>
#include <linux/usb/video.h>
#include <linux/videodev2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "usbip_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Writer {
  Bytes bytes;
  void U8(unsigned v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void Text(const std::string& t) {
    U8(static_cast<unsigned>(t.size()));
    Raw(t.data(), t.size());
  }
  // One answer of the played device: accepted, then the bytes written back.
  template <class T>
  void Answer(const T& value) {
    U8(0xFF);
    Raw(&value, sizeof value);
  }
  void Refuse() { U8(0x00); }
};

bool Save(const std::string& dir, const std::string& name, const Bytes& bytes) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  return std::fclose(f) == 0;
}

// A node offering YUYV and MJPG at 1280 x 720 (30 and 15 fps, listed
// longest first) and 1920 x 1080 (one rate), in YUYV 1280 x 720 now.
void Modes(Writer& w) {
  const uint32_t formats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};
  for (uint32_t f = 0; f < 2; ++f) {
    v4l2_fmtdesc d{};
    d.index = f;
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    d.pixelformat = formats[f];
    w.Answer(d);
    const uint32_t sizes[][2] = {{1280, 720}, {1920, 1080}};
    for (uint32_t s = 0; s < 2; ++s) {
      v4l2_frmsizeenum size{};
      size.index = s;
      size.pixel_format = formats[f];
      size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
      size.discrete = {sizes[s][0], sizes[s][1]};
      w.Answer(size);
      const uint32_t rates[] = {15, 30};
      for (uint32_t i = 0; i < (s == 0 ? 2u : 1u); ++i) {
        v4l2_frmivalenum interval{};
        interval.index = i;
        interval.pixel_format = formats[f];
        interval.width = sizes[s][0];
        interval.height = sizes[s][1];
        interval.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        interval.discrete = {1, rates[i]};
        w.Answer(interval);
      }
      w.Refuse();  // end of the intervals
    }
    w.Refuse();  // end of the sizes
  }
  w.Refuse();  // end of the formats
}

void CurrentFormat(Writer& w) {
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  format.fmt.pix.width = 1280;
  format.fmt.pix.height = 720;
  w.Answer(format);
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe = {1, 30};
  w.Answer(parm);
}

Bytes NodeSeed() {
  Writer w;
  w.U8(0);
  v4l2_capability cap{};
  cap.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
  cap.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  w.Answer(cap);
  Modes(w);
  CurrentFormat(w);
  w.U8(1);           // the second mode
  CurrentFormat(w);  // S_FMT and S_PARM answer as G_FMT and G_PARM do
  w.U8(4);           // buffers asked for
  v4l2_requestbuffers request{};
  request.count = 4;
  w.Answer(request);
  v4l2_buffer buffer{};
  buffer.length = 4096;
  w.Answer(buffer);
  return w.bytes;
}

Bytes FilterSeed() {
  Writer w;
  w.U8(1);
  Modes(w);
  CurrentFormat(w);
  w.U8(2);  // the third capability
  w.U8(0);  // its first interval
  CurrentFormat(w);
  return w.bytes;
}

// The bridge maker's unit: framing control 1 byte, register read 4.
Bytes UnitSeed() {
  Writer w;
  w.U8(2);
  const uint16_t lengths[] = {1, 4};
  const uint8_t selectors[] = {1, 2};
  for (int i = 0; i < 2; ++i) {
    w.U8(selectors[i]);
    w.U8(i == 0 ? 1 : 8);  // the second asks for more than the control has
    w.U8(i == 0 ? 1 : 0);  // set, then get
    w.Answer(lengths[i]);
    if (i == 0) w.U8(0xFF);  // the set is taken
  }
  w.U8(2);  // a get of 4 bytes on selector 2
  w.U8(4);
  w.U8(0);
  w.U8(0xFF);
  const uint8_t value[4] = {0x12, 0x34, 0x56, 0x78};
  w.Raw(value, sizeof value);
  return w.bytes;
}

// The rig's HID interface: reports 0x87 (4 bytes) and 0x93 (40 bytes).
Bytes HidSeed() {
  Writer w;
  w.U8(3);
  hidraw_devinfo info{};
  info.bustype = 3;
  info.vendor = static_cast<__s16>(0xEB1A);
  info.product = static_cast<__s16>(0x7585);
  w.Answer(info);
  const uint8_t descriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
                                0x00, 0x75, 0x08, 0x85, 0x87, 0x95, 0x04, 0x09, 0x01, 0xB1, 0x02,
                                0x85, 0x93, 0x95, 0x28, 0x09, 0x01, 0xB1, 0x02, 0xC0};
  const int size = sizeof descriptor;
  w.Answer(size);
  hidraw_report_descriptor report{};
  report.size = sizeof descriptor;
  std::memcpy(report.value, descriptor, sizeof descriptor);
  w.Answer(report);
  w.U8(40);  // a 41-byte report 0x93
  w.U8(0x93);
  w.U8(0xFF);
  for (int i = 0; i < 41; ++i) w.U8(i == 0 ? 0x93 : i);
  return w.bytes;
}

// Per channel: a register read, a register write, a sensor read with one
// address byte and a write, every call taken and answered.
Bytes BridgeSeed(uint8_t channel) {
  Writer w;
  w.U8(channel | 0x10);
  const auto accept = [&](size_t answer) {
    w.U8(0xFF);
    for (size_t i = 0; i < answer; ++i) w.U8(0x40 + i);
  };
  // A read register of 1 byte at 0x0A.
  w.U8(0);
  w.U8(0x0A);
  w.U8(1);
  w.Raw("\x11\x22\x33\x44", 4);
  if (channel == 0) {
    accept(0);   // command
    accept(41);  // block
  } else if (channel == 1) {
    accept(0);  // begin
    accept(0);  // command
    accept(1);  // get
    accept(0);  // end
  } else {
    accept(0);
    accept(8);
  }
  // A write of 2 bytes at 0x06.
  w.U8(1);
  w.U8(0x06);
  w.U8(2);
  w.Raw("\x04\x00\x00\x00", 4);
  for (int i = 0; i < 3; ++i) accept(0);
  // A sensor read: slave 0xBA, one address byte, one data byte.
  w.U8(2);
  w.U8(0xBA);
  w.U8(1);
  w.U8(1);
  w.U8(0x0C);
  for (int i = 0; i < 12; ++i) accept(channel == 0 ? 41 : 80);
  // A sensor write of one byte.
  w.U8(3);
  w.U8(0xBA);
  w.U8(1);
  w.U8(1);
  w.U8(0x0C);
  w.U8(0x7D);
  for (int i = 0; i < 8; ++i) accept(channel == 0 ? 41 : 80);
  return w.bytes;
}

struct Host {
  Bytes bytes;
  uint32_t seqnum = 0;
  void Control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
               const Bytes& out = {}) {
    lv::usbcam::UsbipRequest r;
    r.command = lv::usbcam::kUsbipCmdSubmit;
    r.seqnum = ++seqnum;
    r.devid = 0x10002;
    r.direction = (type & 0x80) != 0 ? lv::usbcam::kUsbipDirIn : lv::usbcam::kUsbipDirOut;
    r.ep = 0;
    r.transferLength = (type & 0x80) != 0 ? length : static_cast<uint32_t>(out.size());
    const lv::usbcam::SetupPacket setup{
        type, request, value, index,
        static_cast<uint16_t>((type & 0x80) != 0 ? length : out.size())};
    lv::usbcam::WriteSetup(setup, r.setup);
    uint8_t header[lv::usbcam::kUsbipHeaderSize];
    lv::usbcam::WriteRequest(r, header);
    bytes.insert(bytes.end(), header, header + sizeof header);
    bytes.insert(bytes.end(), out.begin(), out.end());
  }
  void Bulk(uint32_t ep, uint32_t length) {
    lv::usbcam::UsbipRequest r;
    r.command = lv::usbcam::kUsbipCmdSubmit;
    r.seqnum = ++seqnum;
    r.direction = lv::usbcam::kUsbipDirIn;
    r.ep = ep;
    r.transferLength = length;
    uint8_t header[lv::usbcam::kUsbipHeaderSize];
    lv::usbcam::WriteRequest(r, header);
    bytes.insert(bytes.end(), header, header + sizeof header);
  }
  void Unlink(uint32_t which) {
    lv::usbcam::UsbipRequest r;
    r.command = lv::usbcam::kUsbipCmdUnlink;
    r.seqnum = ++seqnum;
    r.unlinkSeqnum = which;
    uint8_t header[lv::usbcam::kUsbipHeaderSize];
    lv::usbcam::WriteRequest(r, header);
    bytes.insert(bytes.end(), header, header + sizeof header);
  }
};

// What uvcvideo and usbhid do after the attach: descriptors, the
// configuration, the extension unit's lengths and a register read, a
// probe and a HID report.
Bytes EnumerationSeed() {
  Host h;
  h.bytes.push_back(0);  // channel=both
  h.Control(0x80, 6, 0x0100, 0, 18);
  h.Control(0x80, 6, 0x0200, 0, 9);
  h.Control(0x80, 6, 0x0200, 0, 1024);
  h.Control(0x80, 6, 0x0302, 0x0409, 255);
  h.Control(0x00, 9, 1, 0, 0);
  h.Control(0x81, 6, 0x2200, 2, 128);
  h.Control(0xA1, UVC_GET_LEN, 0x0100, 0x0300, 2);
  h.Control(0xA1, UVC_GET_LEN, 0x0200, 0x0300, 2);
  h.Control(0x21, UVC_SET_CUR, 0x0100, 0x0300, 0, {2});
  h.Control(0x21, UVC_SET_CUR, 0x0200, 0x0300, 0, {0x0A, 1, 0, 0});
  h.Control(0xA1, UVC_GET_CUR, 0x0200, 0x0300, 4);
  h.Control(0x21, UVC_SET_CUR, 0x0100, 0x0300, 0, {1});
  h.Control(0xA1, UVC_GET_CUR, 0x0200, 0x0000, 1);
  Bytes probe(34, 0);
  probe[2] = 1;
  probe[3] = 2;
  h.Control(0x21, UVC_SET_CUR, 0x0100, 0x0001, 0, probe);
  h.Control(0xA1, UVC_GET_CUR, 0x0100, 0x0001, 34);
  h.Control(0xA1, UVC_GET_MAX, 0x0100, 0x0001, 34);
  h.Control(0xA1, 0x01, 0x0387, 2, 5);  // HID GET_REPORT, feature 0x87
  h.Control(0x21, 0x09, 0x0387, 2, 0, {0x87, 0, 0x0A, 1, 0});
  h.Bulk(2, 8);  // interrupt IN: held
  h.Unlink(h.seqnum);
  h.Control(0x02, 1, 0, 0x81, 0);  // clear halt on the bulk endpoint
  return h.bytes;
}

// A bad header after a good request: the wire ends there.
Bytes BrokenSeed() {
  Host h;
  h.bytes.push_back(1);
  h.Control(0x80, 6, 0x0100, 0, 18);
  Bytes bad(48, 0);
  bad[3] = 9;  // no such command
  h.bytes.insert(h.bytes.end(), bad.begin(), bad.end());
  return h.bytes;
}

Bytes Join(uint8_t first, const std::string& text) {
  Bytes b{first};
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// The rig's device as sysfs shows it: ids, release, number, configuration,
// product, interface, the nodes' DEVNAME, index and name.
Bytes SysfsSeed(bool second) {
  Writer w;
  for (int d = 0; d < 2; ++d) {
    w.Text(d == 0 ? "1-1" : (second ? "1-1.4" : "2-1"));
    for (const char* a : {"eb1a\n", "7585\n", "1\n", "0722\n", "2\n", "1\n", "Lumenvista HD\n"}) {
      w.Text(a);
    }
    w.Text("00\n");
    w.Text(d == 0 ? "MAJOR=81\nMINOR=0\nDEVNAME=video0\n" : "DEVNAME=../../etc/video12\n");
    w.Text("0\n");
    w.Text("Lumenvista HD: Lumenvista HD\n");
    if (d == 0) {
      w.Text("DEVNAME=hidraw0\n");
      w.U8(255);  // no index
      w.U8(255);  // no name
    }
  }
  const uint8_t device[18] = {18,   1,    0,    2,    0xEF, 2, 1, 64, 0x1A,
                              0xEB, 0x85, 0x75, 0x22, 7,    1, 2, 0,  1};
  w.Raw(device, sizeof device);
  return w.bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string root = argv[1];
  bool ok = Save(root + "/linux_device", "node_two_formats", NodeSeed()) &&
            Save(root + "/linux_device", "filter_set_third_mode", FilterSeed()) &&
            Save(root + "/linux_device", "unit_lengths_and_get", UnitSeed()) &&
            Save(root + "/linux_device", "hid_rig_reports", HidSeed());
  const char* channels[] = {"hid", "xu", "ks", "receiver"};
  for (uint8_t c = 0; c < 4; ++c) {
    ok = ok &&
         Save(root + "/bridge_transports", std::string("requests_") + channels[c], BridgeSeed(c));
  }
  ok = ok && Save(root + "/usbip", "enumeration_xu_probe_hid", EnumerationSeed()) &&
       Save(root + "/usbip", "unknown_command_ends_wire", BrokenSeed());
  ok = ok && Save(root + "/environment", "platform_linux", Join(0, "linux")) &&
       Save(root + "/environment", "platform_unknown", Join(0, "simulated")) &&
       Save(root + "/environment", "linux_format_mjpg", Join(1, "format=mjpg")) &&
       Save(root + "/environment", "linux_mixed_items",
            Join(1, ",format=nv12,,debug=1,format=yuy2,format"));
  ok = ok && Save(root + "/sysfs", "rig_two_buses", SysfsSeed(false)) &&
       Save(root + "/sysfs", "rig_behind_a_hub", SysfsSeed(true));
  const auto command = [](uint8_t scope, std::initializer_list<std::string> args) {
    Bytes b{0, scope};
    for (const std::string& a : args) {
      if (b.size() > 2) b.push_back(0);
      b.insert(b.end(), a.begin(), a.end());
    }
    return b;
  };
  const auto names = [](uint32_t largest, uint8_t pictures, const std::string& formats,
                        const std::string& out) {
    Writer w;
    w.U8(1);
    w.Raw(&largest, sizeof largest);
    w.U8(pictures);
    w.Text(formats);
    w.Raw(out.data(), out.size());
    return w.bytes;
  };
  ok = ok &&
       Save(root + "/lvcam_options", "set_options",
            command(2, {"-r", "1280x720", "--exposure", "12.5", "--gain", "32", "--image-format",
                        "jpg,png", "--contrast", "7", "--channel-gain", "60,50,40"})) &&
       Save(root + "/lvcam_options", "grab_options",
            command(
                0, {"--stretch", "10,200", "--gamma", "100,90,80", "--fps", "30", "--stream-format",
                    "mjpg", "-r", "720p", "--roi", "4,2,640,360", "--flip", "mirror"})) &&
       Save(root + "/lvcam_options", "names_pattern", names(100, 5, "jpg", "run/shot-%04d.jpg")) &&
       Save(root + "/lvcam_options", "names_directory", names(10000, 2, "", "shots"));
  return ok ? 0 : 1;
}
