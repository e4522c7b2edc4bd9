#include "capture/frame_grab.h"

#include <cstring>

#include "capture/yuv_convert.h"
#include "mjpg/mjpg_decoder.h"
#include "platform/formats.h"
#include "platform/platform.h"

namespace lv::capture {

class MjpgWorkspace {
 public:
  mjpg::MjpgDecoder decoder;
};

GrabWorkspace::GrabWorkspace() : mjpg(std::make_unique<MjpgWorkspace>()) {}
GrabWorkspace::~GrabWorkspace() = default;

namespace {

using platform::FormatId;

uint64_t Pixels(const FrameFormat& f) {
  return static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height);
}

// Bytes a raw frame of this format must hold.
uint64_t RawInputBytes(const platform::Format& format, const FrameFormat& f) {
  return Pixels(f) * format.frameBytesPerPixel;
}

}  // namespace

size_t GrabOutputBytes(const FrameFormat& format) {
  if (format.width <= 0 || format.height <= 0) return 0;
  const platform::Format* f = platform::FormatOfSubtype(format.subtype);
  if (f == nullptr) return 0;
  switch (f->id) {
    case FormatId::kRgb24:
    case FormatId::kYuy2:
    case FormatId::kUyvy:
      return static_cast<size_t>(Pixels(format) * 3);
    case FormatId::kMjpg:
      return mjpg::OutputRowBytes(format.width) * static_cast<size_t>(format.height);
  }
  return 0;
}

namespace {

// 0 when the taken frame was converted whole into `destination`, else 1.
int32_t ConvertTaken(const NewestFrame::TakenFrame& frame, uint8_t* destination, size_t capacity,
                     GrabWorkspace& workspace, RowWorkers* workers) {
  const platform::Format* format = platform::FormatOfSubtype(frame.format.subtype);
  if (format == nullptr || GrabOutputBytes(frame.format) == 0) return 1;
  if (format->id != FormatId::kMjpg && frame.length < RawInputBytes(*format, frame.format)) {
    return 1;
  }
  const int width = frame.format.width;
  const int height = frame.format.height;
  switch (format->id) {
    case FormatId::kRgb24:
      std::memcpy(destination, frame.bytes, Pixels(frame.format) * 3);
      return 0;
    case FormatId::kYuy2:
      ConvertYuv422ToBgr(frame.bytes, destination, width, height, Yuv422Order::kYuy2, workers);
      return 0;
    case FormatId::kUyvy:
      // The frame is already out of the record, so the streaming thread
      // keeps delivering while the box is open.
      if (!workspace.uyvyShown) {
        workspace.uyvyShown = true;
        platform::ShowMessage("MEDIASUBTYPE_UYVY");
      }
      ConvertYuv422ToBgr(frame.bytes, destination, width, height, Yuv422Order::kUyvy, workers);
      return 0;
    case FormatId::kMjpg:
      // Only a frame decoded to its last MCU counts: a damaged one would
      // hand the caller a picture that is part new, part old.
      return workspace.mjpg->decoder.Decode(frame.bytes, frame.length, width, height, destination,
                                            capacity, workers) == mjpg::DecodeStatus::kComplete
                 ? 0
                 : 1;
  }
  return 1;
}

}  // namespace

int32_t GrabNewestFrame(uint8_t* destination, size_t capacity, GrabWorkspace& workspace,
                        RowWorkers* workers, FrameFacts* facts) {
  if (destination == nullptr) return 1;
  NewestFrame& record = NewestFrame::Instance();
  std::lock_guard grab(record.GrabMutex());
  NewestFrame::TakenFrame frame;
  if (record.TakeNewest(capacity, &GrabOutputBytes, &frame) != NewestFrame::Take::kTaken) {
    return 1;
  }
  // From here on the frame is the grab's: it is consumed whatever happens.
  if (ConvertTaken(frame, destination, capacity, workspace, workers) != 0) {
    record.NoteNotConverted(frame.facts);
    return 1;
  }
  if (facts != nullptr) *facts = frame.facts;
  return 0;
}

}  // namespace lv::capture
