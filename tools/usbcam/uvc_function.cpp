/*
 * Plays the device side of a UVC camera: it describes itself to the host, answers class requests
 * and cuts camera frames into bulk transfers. Control sends a request to the control or the
 * streaming interface by its index; a refusal stores its reason in errorCode_, which the host can
 * read afterwards. A commit on the streaming interface settles commit_ and starts the stream, and
 * StreamTransfer then pulls frames from source_ through packer_ at the committed pace. One frame
 * request is kept outstanding while a stream runs, so each frame taken is followed by the next
 * request.
 */
#include "uvc_function.h"

#include <linux/usb/video.h>

#include <algorithm>
#include <string>

#include "platform/ks.h"
#include "platform/video.h"
#include "sim/devices/event_log.h"
#include "sim/devices/faults.h"

namespace lv::usbcam {
namespace {

constexpr uint8_t kInterfaceDescriptor = 0x24;  // CS_INTERFACE
constexpr uint8_t kVideoClass = 0x0E;
constexpr uint8_t kXuSelectors = 5;

// Request error codes.
constexpr uint8_t kNoError = 0x00;
constexpr uint8_t kNotReady = 0x01;
constexpr uint8_t kWrongState = 0x02;
constexpr uint8_t kInvalidUnit = 0x05;
constexpr uint8_t kInvalidControl = 0x06;
constexpr uint8_t kInvalidRequest = 0x07;
constexpr uint8_t kInvalidValue = 0x08;

// GET_INFO bits.
constexpr uint8_t kInfoGet = 0x01;
constexpr uint8_t kInfoSet = 0x02;

void WriteGuid(const platform::Guid& g, ByteWriter* out) {
  out->U32(g.data1);
  out->U16(g.data2);
  out->U16(g.data3);
  out->Bytes(g.data4, sizeof g.data4);
}

void Fill(std::vector<uint8_t>* in, size_t count, uint8_t value) {
  in->assign(count, value);
}

// GET_INFO and GET_CUR both ask here, so what the host is told it may read and what it can read
// stay the same.
bool XuReadable(uint8_t selector) {
  return selector == sim::XuCommands::kSelectorRegisterRead ||
         selector == sim::XuCommands::kSelectorI2cRead;
}

// Writes one descriptor per frame size, numbered from 1 in the order of format.frames. Each frame
// needs at least one interval, and the first must not be zero: it is the default interval and the
// divisor of the bit rate.
void WriteFrames(const FormatSpec& format, uint8_t subtype, ByteWriter* out) {
  uint8_t index = 1;
  for (const FrameSpec& frame : format.frames) {
    const size_t start = out->Begin(kInterfaceDescriptor);
    out->U8(subtype);
    out->U8(index++);
    out->U8(0);  // no still images, fixed frame rate
    out->U16(frame.width);
    out->U16(frame.height);
    // Intervals count 100 ns units, 10000000 to the second: 1000000 bytes every 400000 units make
    // 200000000 bits per second. The product needs 64 bits, and the result is capped to fit the
    // 32-bit field.
    const uint64_t bitRate =
        static_cast<uint64_t>(frame.maxFrameBytes) * 8 * 10000000 / frame.intervals.front();
    const uint32_t rate = static_cast<uint32_t>(std::min<uint64_t>(bitRate, UINT32_MAX));
    out->U32(rate);
    out->U32(rate);
    out->U32(frame.maxFrameBytes);
    out->U32(frame.intervals.front());
    out->U8(static_cast<unsigned>(frame.intervals.size()));
    for (uint32_t interval : frame.intervals) out->U32(interval);
    out->End(start);
  }
}

void WriteColorMatching(ByteWriter* out) {
  const size_t start = out->Begin(kInterfaceDescriptor);
  out->U8(UVC_VS_COLORFORMAT);
  out->U8(1);  // BT.709 primaries
  out->U8(1);  // BT.709 transfer
  out->U8(4);  // SMPTE 170M (BT.601) matrix: the scene's conversion
  out->End(start);
}

}  // namespace

UvcFunction::UvcFunction(CameraModel* camera, const RigSettings& settings, uint8_t firstInterface)
    : camera_(camera),
      first_(firstInterface),
      extensionUnit_(settings.extensionUnit),
      spec_(CameraStreaming(settings.defaultFormat, settings.camera.fps, settings.payloadSize,
                            settings.camera.quality)),
      source_(camera) {
  // Both start from the default, so a GET_CUR before any SET_CUR has a usable answer.
  probe_ = commit_ = DefaultStreaming(spec_);
}

// The order matters: hosts read class descriptors as belonging to the interface descriptor before
// them, and frames as belonging to the format before them. The two total lengths are known only
// once their groups are written, so they are patched in afterwards.
void UvcFunction::WriteDescriptors(ByteWriter* out) const {
  // Interface association: control and streaming interface.
  size_t start = out->Begin(kDescriptorAssociation);
  out->U8(first_);
  out->U8(2);
  out->U8(kVideoClass);
  out->U8(UVC_SC_VIDEO_INTERFACE_COLLECTION);
  out->U8(UVC_PC_PROTOCOL_UNDEFINED);
  out->U8(0);
  out->End(start);

  start = out->Begin(kDescriptorInterface);
  out->U8(first_);
  out->U8(0);  // alternate
  out->U8(0);  // no status endpoint
  out->U8(kVideoClass);
  out->U8(UVC_SC_VIDEOCONTROL);
  out->U8(UVC_PC_PROTOCOL_UNDEFINED);
  out->U8(0);
  out->End(start);

  const size_t header = out->Begin(kInterfaceDescriptor);
  out->U8(UVC_VC_HEADER);
  out->U16(0x0110);  // UVC 1.1
  out->U16(0);       // wTotalLength, patched below
  out->U32(spec_.clockFrequency);
  out->U8(1);  // one streaming interface
  out->U8(first_ + 1);
  out->End(header);

  start = out->Begin(kInterfaceDescriptor);
  out->U8(UVC_VC_INPUT_TERMINAL);
  out->U8(kCameraTerminalId);
  out->U16(UVC_ITT_CAMERA);
  out->U8(0);   // no associated terminal
  out->U8(0);   // no string
  out->U16(0);  // objective focal length min
  out->U16(0);  // max
  out->U16(0);  // ocular focal length
  out->U8(3);   // bControlSize
  out->U8(0);   // no camera controls
  out->U8(0);
  out->U8(0);
  out->End(start);

  // The camera's image settings are sensor registers behind the bridge, so
  // its processing unit has no controls of its own; it sits between the
  // sensor and the bridge's unit as in the camera's own function.
  start = out->Begin(kInterfaceDescriptor);
  out->U8(UVC_VC_PROCESSING_UNIT);
  out->U8(kProcessingUnitId);
  out->U8(kCameraTerminalId);
  out->U16(0);  // wMaxMultiplier
  out->U8(2);   // bControlSize
  out->U8(0);   // no controls
  out->U8(0);
  out->U8(0);  // no string
  out->U8(0);  // bmVideoStandards
  out->End(start);

  if (extensionUnit_) {
    start = out->Begin(kInterfaceDescriptor);
    out->U8(UVC_VC_EXTENSION_UNIT);
    out->U8(kExtensionUnitId);
    WriteGuid(platform::kIidExtensionUnitNode, out);
    out->U8(kXuSelectors);
    out->U8(1);  // one input pin
    out->U8(kProcessingUnitId);
    out->U8(1);                         // bControlSize
    // One bit per selector, the lowest for selector 1: (1 << 5) - 1 is 0x1F. Since bControlSize is
    // 1, this byte has room for eight selectors.
    out->U8((1u << kXuSelectors) - 1);  // selectors 1 to 5
    out->U8(0);                         // no string
    out->End(start);
  }

  start = out->Begin(kInterfaceDescriptor);
  out->U8(UVC_VC_OUTPUT_TERMINAL);
  out->U8(kOutputTerminalId);
  out->U16(UVC_TT_STREAMING);
  out->U8(0);
  // The output terminal takes its input from the last unit present, so the chain from the camera
  // terminal stays whole without the extension unit.
  out->U8(extensionUnit_ ? kExtensionUnitId : kProcessingUnitId);
  out->U8(0);
  out->End(start);
  // The total length sits 5 bytes into the header, after length, type, subtype and the two version
  // bytes. It counts from the header's own start through the output terminal, so a new unit
  // belongs before this line.
  out->PatchU16(header + 5, static_cast<unsigned>(out->Size() - header));

  start = out->Begin(kDescriptorInterface);
  out->U8(first_ + 1);
  out->U8(0);
  out->U8(1);  // the bulk endpoint
  out->U8(kVideoClass);
  out->U8(UVC_SC_VIDEOSTREAMING);
  out->U8(UVC_PC_PROTOCOL_UNDEFINED);
  out->U8(0);
  out->End(start);

  const size_t input = out->Begin(kInterfaceDescriptor);
  out->U8(UVC_VS_INPUT_HEADER);
  out->U8(static_cast<unsigned>(spec_.formats.size()));
  out->U16(0);  // wTotalLength, patched below
  out->U8(kStreamingEndpoint);
  out->U8(0);  // no dynamic format change
  out->U8(kOutputTerminalId);
  out->U8(0);  // no still capture
  out->U8(0);  // no trigger
  out->U8(0);
  out->U8(1);  // bControlSize
  // One control byte per format, as bControlSize promises; the loop must follow the format count
  // written above.
  for (size_t i = 0; i < spec_.formats.size(); ++i) out->U8(0);
  out->End(input);

  uint8_t index = 1;
  for (const FormatSpec& format : spec_.formats) {
    start = out->Begin(kInterfaceDescriptor);
    if (format.format == StreamFormat::kYuy2) {
      out->U8(UVC_VS_FORMAT_UNCOMPRESSED);
      out->U8(index++);
      out->U8(static_cast<unsigned>(format.frames.size()));
      WriteGuid(platform::kSubtypeYuy2, out);
      out->U8(16);  // bits per pixel
    } else {
      out->U8(UVC_VS_FORMAT_MJPEG);
      out->U8(index++);
      out->U8(static_cast<unsigned>(format.frames.size()));
      out->U8(1);  // fixed-size samples
    }
    // From here on, the uncompressed and MJPEG descriptors have the same fields, so both branches
    // share the tail.
    out->U8(1);  // default frame
    out->U8(0);  // aspect ratio x
    out->U8(0);  // and y
    out->U8(0);  // progressive
    out->U8(0);  // no copy protection
    out->End(start);
    WriteFrames(
        format,
        format.format == StreamFormat::kYuy2 ? UVC_VS_FRAME_UNCOMPRESSED : UVC_VS_FRAME_MJPEG, out);
    WriteColorMatching(out);
  }
  // Here the total length is 4 bytes in, as only the format count stands between it and the
  // subtype. It covers the formats, frames and color descriptors, but not the endpoint below.
  out->PatchU16(input + 4, static_cast<unsigned>(out->Size() - input));

  start = out->Begin(kDescriptorEndpoint);
  out->U8(kStreamingEndpoint);
  out->U8(0x02);  // bulk
  out->U16(512);  // high-speed bulk packet size
  out->U8(0);
  out->End(start);
}

// Returns false so that a caller can refuse in one statement. The code stays until a later request
// succeeds or the configuration is set; reading it does not clear it.
bool UvcFunction::Refuse(uint8_t code) {
  errorCode_ = code;
  return false;
}

// Returns false for a stall. Requests that are not class requests to an interface are turned down
// without touching errorCode_. The index holds the interface in its low byte and the entity in its
// high byte: 0x0300 is entity 3 on interface 0. An interface other than first_ is taken for the
// streaming one, so callers should pass only those OwnsInterface accepts.
bool UvcFunction::Control(const SetupPacket& setup, const uint8_t* data, size_t length,
                          std::vector<uint8_t>* in) {
  if (setup.Type() != kTypeClass || setup.Recipient() != kRecipientInterface) return false;
  const uint8_t interface = setup.index & 0xFF;
  const uint8_t entity = static_cast<uint8_t>(setup.index >> 8);
  const bool errorCodeRead =
      interface == first_ && entity == 0 && (setup.value >> 8) == UVC_VC_REQUEST_ERROR_CODE_CONTROL;
  // A request to the error code control neither uses up the fault nor fails from it; otherwise
  // kNotReady would replace the very reason the host came to read.
  if (!errorCodeRead && sim::TakeFault("uvc.control")) return Refuse(kNotReady);
  if (interface == first_) return VideoControl(setup, data, length, in);
  return VideoStreaming(setup, data, length, in);
}

bool UvcFunction::VideoControl(const SetupPacket& setup, const uint8_t* data, size_t length,
                               std::vector<uint8_t>* in) {
  const uint8_t entity = static_cast<uint8_t>(setup.index >> 8);
  const uint8_t selector = static_cast<uint8_t>(setup.value >> 8);
  // Entity 0 is the interface itself, whose one control here is the request error code.
  if (entity == 0) {
    if (selector != UVC_VC_REQUEST_ERROR_CODE_CONTROL) return Refuse(kInvalidControl);
    if (setup.request == UVC_GET_CUR) {
      Fill(in, 1, errorCode_);
      return true;
    }
    if (setup.request == UVC_GET_INFO) {
      Fill(in, 1, kInfoGet);
      return true;
    }
    return Refuse(kInvalidRequest);
  }
  // When the extension unit is switched off, its id falls through to the invalid unit answer,
  // matching the descriptors, which then leave it out.
  if (entity == kExtensionUnitId && extensionUnit_) return ExtensionUnit(setup, data, length, in);
  // These entities exist but have no controls, so the control is at fault and not the unit.
  if (entity == kCameraTerminalId || entity == kProcessingUnitId || entity == kOutputTerminalId) {
    return Refuse(kInvalidControl);
  }
  return Refuse(kInvalidUnit);
}

// Every refusal returns at once, so only a request that worked reaches the end, where the error
// code is cleared.
bool UvcFunction::ExtensionUnit(const SetupPacket& setup, const uint8_t* data, size_t length,
                                std::vector<uint8_t>* in) {
  const uint8_t selector = static_cast<uint8_t>(setup.value >> 8);
  // This check also keeps the index into kXuSelectorLength within its six entries.
  if (selector < 1 || selector > kXuSelectors) return Refuse(kInvalidControl);
  const uint16_t block = kXuSelectorLength[selector];
  sim::XuCommands& xu = camera_->Xu();
  switch (setup.request) {
    case UVC_GET_LEN:
      // The length goes out low byte first: a block of 255 is FF 00.
      in->assign({static_cast<uint8_t>(block & 0xFF), static_cast<uint8_t>(block >> 8)});
      break;
    case UVC_GET_INFO:
      Fill(in, 1, XuReadable(selector) ? kInfoGet | kInfoSet : kInfoSet);
      break;
    case UVC_GET_MIN:
    case UVC_GET_DEF:
      Fill(in, block, 0x00);
      break;
    case UVC_GET_MAX:
      Fill(in, block, 0xFF);
      break;
    case UVC_GET_RES:
      Fill(in, block, 0x00);
      (*in)[0] = 1;
      break;
    case UVC_SET_CUR: {
      if (length != block) return Refuse(kInvalidRequest);
      // The begin said how much of the block is the command; without one
      // (or with one longer than the block) the bridge refuses the block.
      uint32_t command = block;
      // The begin/end selector itself is passed on whole. For the others, 3 announced bytes in a
      // block of 6 pass on 3, while 10 announced for a block of 4 pass on all 4.
      if (selector != sim::XuCommands::kSelectorFrame) {
        const uint32_t pending = xu.PendingCommandLength();
        if (pending != 0 && pending <= block) command = pending;
      }
      if (!xu.Set(selector, command, data)) return Refuse(kInvalidValue);
      break;
    }
    case UVC_GET_CUR: {
      if (!XuReadable(selector)) return Refuse(kInvalidRequest);
      // Zeroing the full block first leaves the bytes behind a short answer zero: 2 bytes of
      // answer in a block of 255 are followed by 253 zeros.
      Fill(in, block, 0x00);
      // Without an answer, or one the block cannot hold, the get goes to
      // the bridge at the block's length, which it refuses (and records).
      uint32_t answer = block;
      if (!xu.AnswerFor(selector, &answer) || answer > block) answer = block;
      if (!xu.Get(selector, answer, in->data())) return Refuse(kWrongState);
      break;
    }
    default:
      return Refuse(kInvalidRequest);
  }
  errorCode_ = kNoError;
  return true;
}

bool UvcFunction::VideoStreaming(const SetupPacket& setup, const uint8_t* data, size_t length,
                                 std::vector<uint8_t>* in) {
  const uint8_t selector = static_cast<uint8_t>(setup.value >> 8);
  if (selector != UVC_VS_PROBE_CONTROL && selector != UVC_VS_COMMIT_CONTROL) {
    return Refuse(kInvalidControl);
  }
  // Taken after the selector check, so a request for another control does not use up the fault.
  if (sim::TakeFault("uvc.probe")) return Refuse(kNotReady);
  const bool probe = selector == UVC_VS_PROBE_CONTROL;
  StreamingControl answer;
  switch (setup.request) {
    case UVC_SET_CUR:
      if (length < kStreamingControlSize10 || length > kStreamingControlSize) {
        return Refuse(kInvalidRequest);
      }
      // A probe only changes the proposal. A commit negotiates the block the host sent with it,
      // not the stored probe_, and starts the stream; commit_ has to be set first because
      // StartStream reads it.
      if (probe) {
        probe_ = Negotiate(spec_, ParseStreamingControl(data, length));
      } else {
        commit_ = Negotiate(spec_, ParseStreamingControl(data, length));
        StartStream();
      }
      errorCode_ = kNoError;
      return true;
    case UVC_GET_LEN:
      in->assign({kStreamingControlSize, 0});
      errorCode_ = kNoError;
      return true;
    case UVC_GET_INFO:
      Fill(in, 1, kInfoGet | kInfoSet);
      errorCode_ = kNoError;
      return true;
    case UVC_GET_CUR:
      answer = probe ? probe_ : commit_;
      break;
    case UVC_GET_MIN:
    case UVC_GET_MAX:
      // One quality and one rate per frame: the range is the proposal.
      if (!probe) return Refuse(kInvalidRequest);
      answer = probe_;
      break;
    case UVC_GET_DEF:
      if (!probe) return Refuse(kInvalidRequest);
      answer = DefaultStreaming(spec_);
      break;
    case UVC_GET_RES:
      if (!probe) return Refuse(kInvalidRequest);
      break;  // all zero: no field takes steps
    default:
      return Refuse(kInvalidRequest);
  }
  in->assign(kStreamingControlSize, 0);
  // For GET_RES the buffer stays as zeroed, since a default StreamingControl need not be all zero.
  if (setup.request != UVC_GET_RES) WriteStreamingControl(answer, in->data());
  errorCode_ = kNoError;
  return true;
}

// Only alternate 0 exists. Selecting it on the streaming interface ends a running stream; on the
// control interface it succeeds without effect.
bool UvcFunction::SetInterface(uint8_t interface, uint8_t alternate) {
  if (alternate != 0) return false;
  if (interface == first_ + 1) StopStream();
  return true;
}

void UvcFunction::EndpointCleared(uint8_t address) {
  if (address == kStreamingEndpoint) StopStream();
}

// Setting and clearing the configuration do the same: the stream ends and the error code is reset,
// while probe_ and commit_ keep their values.
void UvcFunction::Configured(bool configured) {
  (void)configured;
  StopStream();
  errorCode_ = kNoError;
}

void UvcFunction::RequestFrame() {
  const FrameSpec& frame = FrameOf(spec_, commit_);
  source_.Request(FormatOf(spec_, commit_).format, frame.width, frame.height);
}

void UvcFunction::StartStream() {
  const FrameSpec& frame = FrameOf(spec_, commit_);
  const bool yuy2 = FormatOf(spec_, commit_).format == StreamFormat::kYuy2;
  streaming_ = true;
  packer_.Start(commit_.maxPayloadTransferSize);
  // The committed interval counts 100 ns units, so 333333 becomes 33333300 ns. The 64-bit cast
  // comes before the multiplication, as longer intervals would overflow 32 bits.
  frameInterval_ = std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(static_cast<int64_t>(commit_.frameInterval) * 100));
  // The first frame is due at once, so the next StreamTransfer need not wait an interval.
  nextFrame_ = Clock::now();
  sim::Record("uvc.commit " + std::string(yuy2 ? "YUY2 " : "MJPG ") + std::to_string(frame.width) +
              "x" + std::to_string(frame.height) + " " + std::to_string(commit_.frameInterval) +
              " " + std::to_string(commit_.maxPayloadTransferSize));
  RequestFrame();
}

void UvcFunction::StopStream() {
  // Several host actions can end a stream; this keeps a repeated stop from dropping again or
  // writing a second uvc.stop line.
  if (!streaming_) return;
  streaming_ = false;
  source_.Drop();
  sim::Record("uvc.stop");
}

// A frame usually spans several calls. While packer_ is busy, the rest of the frame goes out
// without regard to the clock; only the start of a new frame waits for nextFrame_.
bool UvcFunction::StreamTransfer(uint8_t* out, size_t capacity, Clock::time_point now,
                                 size_t* length, Clock::time_point* due) {
  *due = Clock::time_point::max();
  if (!streaming_) return false;
  if (!packer_.Busy()) {
    // With frames 33 ms apart, one due at 0 but taken at 50 sets the next to the later of 33 and
    // 50, so the schedule moves on from 50.
    if (now < nextFrame_) {
      *due = nextFrame_;
      return false;
    }
    // The stream's start asked for the first frame; each frame taken asks
    // for the next.
    (void)source_.Take(&frame_);
    RequestFrame();
    // Presentation time: the device clock when the frame was filmed.
    const auto ticks = std::chrono::duration_cast<std::chrono::microseconds>(now - epoch_).count() *
                       (spec_.clockFrequency / 1000000);
    // The ticks are whole microseconds since epoch_ times the ticks per microsecond, so the clock
    // frequency should be a whole number of MHz. At 48 MHz, 2 seconds give 96000000; the cast to
    // 32 bits lets the count wrap around.
    packer_.BeginFrame(frame_.bytes.data(), frame_.bytes.size(), static_cast<uint32_t>(ticks));
    // Keep the cadence; a device running late does not burst to catch up.
    nextFrame_ = std::max(nextFrame_ + frameInterval_, now);
  }
  *length = packer_.Fill(out, capacity);
  // The packer was busy before Fill, so finding it idle now means that this transfer carried the
  // frame's end. A frame cut off by a stop is not counted.
  if (!packer_.Busy()) ++framesSent_;
  return true;
}

}  // namespace lv::usbcam
