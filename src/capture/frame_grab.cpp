#include "capture/frame_grab.h"

#include <cstring>

#include "capture/yuv_convert.h"
#include "mjpg/mjpg_decoder.h"
#include "platform/platform.h"

namespace lv::capture {

class MjpgWorkspace {
 public:
  mjpg::MjpgDecoder decoder;
};

GrabWorkspace::GrabWorkspace() : mjpg(std::make_unique<MjpgWorkspace>()) {}
GrabWorkspace::~GrabWorkspace() = default;

namespace {

enum class Kind { kRgb24, kYuy2, kUyvy, kMjpg, kOther };

Kind KindOf(const Guid& subtype) {
  if (subtype == platform::kSubtypeRgb24) return Kind::kRgb24;
  if (subtype == platform::kSubtypeYuy2) return Kind::kYuy2;
  if (subtype == platform::kSubtypeUyvy) return Kind::kUyvy;
  if (subtype == platform::kSubtypeMjpg) return Kind::kMjpg;
  return Kind::kOther;
}

uint64_t Pixels(const FrameFormat& f) {
  return static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height);
}

// Bytes a raw frame of this format must hold.
uint64_t RawInputBytes(Kind kind, const FrameFormat& f) {
  return Pixels(f) * (kind == Kind::kRgb24 ? 3u : 2u);
}

}  // namespace

size_t GrabOutputBytes(const FrameFormat& format) {
  if (format.width <= 0 || format.height <= 0) return 0;
  switch (KindOf(format.subtype)) {
    case Kind::kRgb24:
    case Kind::kYuy2:
    case Kind::kUyvy:
      return static_cast<size_t>(Pixels(format) * 3);
    case Kind::kMjpg:
      return mjpg::OutputRowBytes(format.width) * static_cast<size_t>(format.height);
    case Kind::kOther:
      break;
  }
  return 0;
}

namespace {

// 0 when the taken frame was converted whole into `destination`, else 1.
int32_t ConvertTaken(const NewestFrame::TakenFrame& frame, platform::MessageBox& messages,
                     uint8_t* destination, size_t capacity, GrabWorkspace& workspace,
                     RowWorkers* workers) {
  if (GrabOutputBytes(frame.format) == 0) return 1;
  const Kind kind = KindOf(frame.format.subtype);
  if (kind != Kind::kMjpg && frame.length < RawInputBytes(kind, frame.format)) return 1;
  const int width = frame.format.width;
  const int height = frame.format.height;
  switch (kind) {
    case Kind::kRgb24:
      std::memcpy(destination, frame.bytes, Pixels(frame.format) * 3);
      return 0;
    case Kind::kYuy2:
      ConvertYuv422ToBgr(frame.bytes, destination, width, height, Yuv422Order::kYuy2, workers);
      return 0;
    case Kind::kUyvy:
      // The frame is already out of the record, so the streaming thread
      // keeps delivering while the box is open.
      if (!workspace.uyvyShown) {
        workspace.uyvyShown = true;
        messages.Show("MEDIASUBTYPE_UYVY");
      }
      ConvertYuv422ToBgr(frame.bytes, destination, width, height, Yuv422Order::kUyvy, workers);
      return 0;
    case Kind::kMjpg:
      // Only a frame decoded to its last MCU counts: a damaged one would
      // hand the caller a picture that is part new, part old.
      return workspace.mjpg->decoder.Decode(frame.bytes, frame.length, width, height, destination,
                                            capacity, workers) == mjpg::DecodeStatus::kComplete
                 ? 0
                 : 1;
    case Kind::kOther:
      break;
  }
  return 1;
}

}  // namespace

int32_t GrabNewestFrame(NewestFrame& record, platform::MessageBox& messages, uint8_t* destination,
                        size_t capacity, GrabWorkspace& workspace, RowWorkers* workers,
                        FrameInfo* info) {
  if (destination == nullptr) return 1;
  std::lock_guard grab(record.GrabMutex());
  NewestFrame::TakenFrame frame;
  if (record.TakeNewest(capacity, &GrabOutputBytes, &frame) != NewestFrame::Take::kTaken) {
    return 1;
  }
  // From here on the frame is the grab's: it is consumed whatever happens.
  if (ConvertTaken(frame, messages, destination, capacity, workspace, workers) != 0) {
    record.NoteNotConverted(frame.info);
    return 1;
  }
  if (info != nullptr) *info = frame.info;
  return 0;
}

}  // namespace lv::capture
