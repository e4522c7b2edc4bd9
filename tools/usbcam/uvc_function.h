// The camera's USB video function (UVC 1.1): a control interface with the
// camera terminal, a processing unit, the bridge maker's extension unit and
// the output terminal, and a streaming interface on a bulk endpoint with YUY2 and
// MJPG at 1920 x 1080 and 1280 x 720.
//
// The extension unit carries the bridge's extension-unit commands. UVC
// gives every control one fixed length (what GET_LEN answers), so each
// selector carries a block of its own size: 1 (begin/end), 4 (register
// read command; its answer), 6 (register write), 255 (I2C read command;
// its answer) and 255 (I2C write). The command takes the first bytes of
// the block, as many as its begin announced; an answer fills the first
// bytes of the block and the rest is zero. Selectors 2 and 4 answer
// GET_CUR, the others are set-only. GET_MIN, GET_DEF (zeros), GET_MAX (all
// ones) and GET_RES (1) answer for every selector, as UVC asks.
//
// A request the function refuses stalls and leaves its reason in the
// request error code control (interface 0, selector 2): 1 not ready (an
// injected fault), 2 wrong state (a get with no answer prepared), 5
// invalid unit, 6 invalid control, 7 invalid request (a request the
// control lacks, a block of the wrong length), 8 invalid value (a command
// the bridge refused).
//
// Streaming starts with a commit, stops when the host clears the halt on
// the bulk endpoint (or sets the interface or the configuration again);
// frames follow the committed frame interval.
//
// Event lines written here:
//   uvc.commit <YUY2|MJPG> <w>x<h> <interval> <payload size>   a stream started
//   uvc.stop                                                  it stopped
// Faults taken here:
//   uvc.control   the next class request of the function stalls (not ready)
//   uvc.probe     the next probe or commit request stalls (not ready)
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "camera_model.h"
#include "frame_source.h"
#include "usb_device.h"
#include "uvc_payload.h"
#include "uvc_streaming.h"

namespace lv::usbcam {

inline constexpr uint8_t kCameraTerminalId = 1;
inline constexpr uint8_t kOutputTerminalId = 2;
inline constexpr uint8_t kExtensionUnitId = 3;
inline constexpr uint8_t kProcessingUnitId = 4;
inline constexpr uint8_t kStreamingEndpoint = 0x81;
// Fixed block length of each extension-unit selector (index = selector).
inline constexpr uint16_t kXuSelectorLength[] = {0, 1, 4, 6, 255, 255};

using Clock = std::chrono::steady_clock;

class UvcFunction final : public UsbFunction {
 public:
  UvcFunction(CameraModel* camera, const RigSettings& settings, uint8_t firstInterface);

  void WriteDescriptors(ByteWriter* out) const override;
  uint8_t InterfaceCount() const override { return 2; }
  bool OwnsInterface(uint8_t interface) const override {
    return interface == first_ || interface == first_ + 1;
  }
  bool OwnsEndpoint(uint8_t address) const override { return address == kStreamingEndpoint; }
  bool Control(const SetupPacket& setup, const uint8_t* data, size_t length,
               std::vector<uint8_t>* in) override;
  bool SetInterface(uint8_t interface, uint8_t alternate) override;
  void EndpointCleared(uint8_t address) override;
  void Configured(bool configured) override;

  // One bulk IN transfer of at most `capacity` bytes. False when there is
  // nothing to send before `*due` (the time the next frame is due; the
  // far future when no stream runs).
  bool StreamTransfer(uint8_t* out, size_t capacity, Clock::time_point now, size_t* length,
                      Clock::time_point* due);
  bool Streaming() const { return streaming_; }
  // Frames whose last byte went out, over every stream so far.
  uint32_t FramesSent() const { return framesSent_; }
  const StreamingSpec& Spec() const { return spec_; }

 private:
  bool VideoControl(const SetupPacket& setup, const uint8_t* data, size_t length,
                    std::vector<uint8_t>* in);
  bool ExtensionUnit(const SetupPacket& setup, const uint8_t* data, size_t length,
                     std::vector<uint8_t>* in);
  bool VideoStreaming(const SetupPacket& setup, const uint8_t* data, size_t length,
                      std::vector<uint8_t>* in);
  bool Refuse(uint8_t code);
  void RequestFrame();
  void StartStream();
  void StopStream();

  CameraModel* camera_;
  const uint8_t first_;
  const bool extensionUnit_;
  StreamingSpec spec_;
  StreamingControl probe_;
  StreamingControl commit_;
  uint8_t errorCode_ = 0;

  bool streaming_ = false;
  FrameSource source_;
  PayloadPacker packer_;
  CameraFrame frame_;
  Clock::time_point nextFrame_;
  Clock::duration frameInterval_{};
  Clock::time_point epoch_ = Clock::now();
  uint32_t framesSent_ = 0;
};

}  // namespace lv::usbcam
