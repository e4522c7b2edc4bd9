#include "capture/frame_grab.h"

#include <cstring>

#include "capture/yuv_convert.h"
#include "mjpg/mjpg_decoder.h"
#include "platform/debug.h"
#include "platform/formats.h"
#include "platform/platform.h"

namespace lv::capture {

class MjpgWorkspace {
 public:
  mjpg::MjpgDecoder decoder;
};

GrabWorkspace::GrabWorkspace(platform::DebugOutput* debug)
    : mjpg(std::make_unique<MjpgWorkspace>()), conversionFailures(debug) {}
GrabWorkspace::~GrabWorkspace() {
  conversionFailures.EndRun();
}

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

const char* DecodeFailure(mjpg::DecodeStatus status) {
  switch (status) {
    case mjpg::DecodeStatus::kComplete:
      break;
    case mjpg::DecodeStatus::kNotDecoded:
      return "the MJPG frame cannot be parsed or has a layout the decoder does not take";
    case mjpg::DecodeStatus::kSizeMismatch:
      return "the MJPG frame's size is not the stream's";
    case mjpg::DecodeStatus::kTruncated:
      return "the MJPG frame ends before its last MCU";
    case mjpg::DecodeStatus::kBadCode:
      return "the MJPG frame holds a Huffman code longer than 16 bits";
  }
  return "no failure";
}

// Null when the taken frame was converted whole into `destination`, else
// why not.
const char* ConvertTaken(const NewestFrame::TakenFrame& frame, platform::MessageBox& messages,
                         uint8_t* destination, size_t capacity, GrabWorkspace& workspace,
                         RowWorkers* workers) {
  const platform::Format* format = platform::FormatOfSubtype(frame.format.subtype);
  if (format == nullptr || GrabOutputBytes(frame.format) == 0) {
    return "the stream's format or size is not one it takes";
  }
  if (format->id != FormatId::kMjpg && frame.length < RawInputBytes(*format, frame.format)) {
    return "it holds fewer bytes than a whole frame";
  }
  const int width = frame.format.width;
  const int height = frame.format.height;
  switch (format->id) {
    case FormatId::kRgb24:
      std::memcpy(destination, frame.bytes, Pixels(frame.format) * 3);
      return nullptr;
    case FormatId::kYuy2:
      ConvertYuv422ToBgr(frame.bytes, destination, width, height, Yuv422Order::kYuy2, workers);
      return nullptr;
    case FormatId::kUyvy:
      // The frame is already out of the record, so the streaming thread
      // keeps delivering while the box is open.
      if (!workspace.uyvyShown) {
        workspace.uyvyShown = true;
        messages.Show("MEDIASUBTYPE_UYVY");
      }
      ConvertYuv422ToBgr(frame.bytes, destination, width, height, Yuv422Order::kUyvy, workers);
      return nullptr;
    case FormatId::kMjpg: {
      // Only a frame decoded to its last MCU counts: a damaged one would
      // hand the caller a picture that is part new, part old.
      const mjpg::DecodeStatus status = workspace.mjpg->decoder.Decode(
          frame.bytes, frame.length, width, height, destination, capacity, workers);
      return status == mjpg::DecodeStatus::kComplete ? nullptr : DecodeFailure(status);
    }
  }
  return "the stream's format or size is not one it takes";
}

}  // namespace

int32_t GrabNewestFrame(NewestFrame& record, const platform::Platform& platform,
                        uint8_t* destination, size_t capacity, GrabWorkspace& workspace,
                        RowWorkers* workers, FrameFacts* facts, NewestFrame::Pick pick) {
  if (destination == nullptr) return 1;
  std::lock_guard grab(record.GrabMutex());
  NewestFrame::TakenFrame frame;
  if (record.TakeFrame(pick, capacity, &GrabOutputBytes, &frame) != NewestFrame::Take::kTaken) {
    return 1;
  }
  // From here on the frame is the grab's: it is consumed whatever happens.
  if (const char* why =
          ConvertTaken(frame, *platform.messageBox, destination, capacity, workspace, workers)) {
    record.NoteNotConverted(frame.facts);
    // The caller sees only that no frame came, and the loss in the next
    // frame's count.
    workspace.conversionFailures.Failed([&] {
      const platform::Format* format = platform::FormatOfSubtype(frame.format.subtype);
      return "frame " + std::to_string(frame.facts.sequence) + " (" +
             (format != nullptr ? format->name : "an unknown format") + " " +
             std::to_string(frame.format.width) + "x" + std::to_string(frame.format.height) + ", " +
             std::to_string(frame.length) + " bytes) could not be converted: " + why;
    });
    return 1;
  }
  workspace.conversionFailures.Succeeded();
  if (facts != nullptr) *facts = frame.facts;
  return 0;
}

}  // namespace lv::capture
