/*
 * Describes the camera's HID interface to the host and answers its control requests.
 * WriteDescriptors supplies the part of the configuration that belongs to this interface; Control
 * serves the same HID and report descriptors on request and passes feature reports to the camera
 * model's command decoder. Both take the report descriptor from one function, so the length
 * announced always matches the bytes sent.
 */
#include "hid_function.h"

namespace lv::usbcam {
namespace {

constexpr uint8_t kHidClass = 0x03;
constexpr uint8_t kDescriptorHid = 0x21;
constexpr uint8_t kDescriptorReport = 0x22;
constexpr uint8_t kGetReport = 0x01;
constexpr uint8_t kGetIdle = 0x02;
constexpr uint8_t kGetProtocol = 0x03;
constexpr uint8_t kSetReport = 0x09;
constexpr uint8_t kSetIdle = 0x0A;
constexpr uint8_t kSetProtocol = 0x0B;
constexpr uint8_t kReportFeature = 3;

void WriteHidDescriptor(ByteWriter* out) {
  const size_t start = out->Begin(kDescriptorHid);
  out->U16(0x0111);  // HID 1.11
  out->U8(0);        // no country
  out->U8(1);        // one class descriptor
  out->U8(kDescriptorReport);
  out->U16(static_cast<unsigned>(HidReportDescriptor().size()));
  out->End(start);
}

}  // namespace

const std::vector<uint8_t>& HidReportDescriptor() {
  // Built on the first call and shared afterwards. Report counts are one less than the command
  // lengths because the report id, the first byte of each, is not part of the counted data.
  static const std::vector<uint8_t> descriptor = {
      0x06, 0x00,
      0xFF,        // usage page: vendor defined 0xFF00
      0x09, 0x01,  // usage 1
      0xA1, 0x01,  // collection: application
      0x15, 0x00,  //   logical minimum 0
      0x26, 0xFF,
      0x00,        //   logical maximum 255
      0x75, 0x08,  //   report size 8
      0x85, sim::HidCommands::kCommandReport,
      0x09, 0x02,  //   usage 2
      0x95, sim::HidCommands::kCommandLength - 1,
      0xB1, 0x02,  //   feature: data, variable, absolute
      0x85, sim::HidCommands::kBlockReport,
      0x09, 0x03,  //   usage 3
      0x95, sim::HidCommands::kBlockLength - 1,
      0xB1, 0x02,  //   feature
      0xC0,        // end collection
  };
  return descriptor;
}

void HidFunction::WriteDescriptors(ByteWriter* out) const {
  size_t start = out->Begin(kDescriptorInterface);
  out->U8(interface_);
  out->U8(0);
  out->U8(1);  // the interrupt endpoint
  out->U8(kHidClass);
  out->U8(0);  // no boot interface
  out->U8(0);
  out->U8(0);
  out->End(start);
  // The HID descriptor belongs between its interface and the endpoint; hosts look for it there.
  WriteHidDescriptor(out);
  start = out->Begin(kDescriptorEndpoint);
  out->U8(kHidEndpoint);
  out->U8(0x03);  // interrupt
  out->U16(64);
  // At high speed the value is an exponent: 2^(8 - 1) = 128 microframes of 125 microseconds make
  // 16 ms.
  out->U8(8);  // every 16 ms at high speed
  out->End(start);
}

// Returns false for a request it doesn't support or whose fields don't fit. Replies go into `in`;
// requests that only set something leave it alone.
bool HidFunction::Control(const SetupPacket& setup, const uint8_t* data, size_t length,
                          std::vector<uint8_t>* in) {
  if (setup.Type() == kTypeStandard) {
    if (setup.request != kRequestGetDescriptor) return false;
    // The descriptor type is the high byte: 0x2200 asks for type 0x22, the report descriptor.
    const uint8_t type = static_cast<uint8_t>(setup.value >> 8);
    if (type == kDescriptorReport) {
      *in = HidReportDescriptor();
      return true;
    }
    if (type == kDescriptorHid) {
      ByteWriter w;
      WriteHidDescriptor(&w);
      *in = w.Data();
      return true;
    }
    return false;
  }
  // The value carries the report type above the report id, so 0x0302 means feature report 2.
  const uint8_t reportType = static_cast<uint8_t>(setup.value >> 8);
  const uint8_t report = static_cast<uint8_t>(setup.value & 0xFF);
  switch (setup.request) {
    case kGetReport: {
      const uint32_t size = sim::HidCommands::ReportLength(report);
      // Only feature reports exist here, and a length of 0 marks an id without a report.
      if (reportType != kReportFeature || size == 0) return false;
      // Sized for the whole report, with the id in the first byte before the decoder fills in the
      // rest.
      in->assign(size, 0);
      (*in)[0] = report;
      return camera_->Hid().GetFeature(in->data(), size);
    }
    case kSetReport:
      // The report id leads the data and must be the one the request names.
      if (reportType != kReportFeature || length == 0 || data[0] != report) return false;
      return camera_->Hid().SetFeature(data, static_cast<uint32_t>(length));
    case kSetIdle:
      // The duration is the high byte; it is kept so that a later get-idle request returns it.
      idle_ = static_cast<uint8_t>(setup.value >> 8);
      return true;
    case kGetIdle:
      in->assign(1, idle_);
      return true;
    // Without a boot interface there is no other protocol to switch to, so the value is ignored.
    case kSetProtocol:
      return true;
    case kGetProtocol:
      in->assign(1, 1);  // report protocol
      return true;
    default:
      return false;
  }
}

}  // namespace lv::usbcam
