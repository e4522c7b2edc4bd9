// Flat-field correction: a reference frame of an evenly lit scene, kept at
// the size of the frames being corrected, divides every decoded frame.
#include <cstring>

#include "camera/lumenvista_camera.h"
#include "imaging/channel_means.h"
#include "imaging/flat_field_division.h"
#include "imaging/frame_checks.h"
#include "imaging/resize.h"

namespace lv {
namespace {

constexpr FrameRule kReferenceFrame{.channels = FrameRule::Channels::kColour};

}  // namespace

int32_t LumenvistaCamera::GetFlatfieldState(uint8_t* on) {
  if (on != nullptr) *on = flatFieldEnabled_;
  return 0;
}

void LumenvistaCamera::SetFlatfieldState(uint8_t on) {
  flatFieldEnabled_ = on;
}

int32_t LumenvistaCamera::CalcFlatfield(void* buffer, uint8_t flag) {
  if (flag != 0) return HD_E_UNSUPPORTED;
  // A frame of the camera's channel count only (the reference is made with
  // that count and a copy of any other would run past it), whose samples
  // lie inside a frame buffer.
  const ImageRef frame = CheckedFrame(buffer, kReferenceFrame);
  if (!frame) return HD_E_ARGUMENT;
  const int w = frame.Width();
  const int h = frame.Height();
  const int channels = frame.Channels();
  const int bits = frame.BitsPerSample();

  const OwnedImage temporary = MakeImage(w, h, 8, channels, 48, 0);
  if (!temporary) return HD_E_NO_FRAME;
  const uint8_t* samples = frame.pixels;
  const size_t count = static_cast<size_t>(w) * h * channels;
  if (bits == 8) {
    std::memcpy(temporary->pixels, samples, count);
  } else {
    // The high byte of each little-endian sample.
    for (size_t i = 0; i < count; ++i) temporary->pixels[i] = samples[2 * i + 1];
  }

  int32_t result = 0;
  {
    std::lock_guard lock(flatFieldLock_);
    flatFieldReference_.reset();
    flatFieldReference_ = MakeImage(w, h, 8, imageChannels_, 48, 1);
    if (!flatFieldReference_) {
      result = HD_E_NO_FRAME;
    } else {
      CopyImage(Ref(flatFieldReference_), Ref(temporary));
      ComputeChannelMeans(Ref(flatFieldReference_));
      flatFieldRefresh_ = 1;
    }
  }
  return result;
}

ImageRef LumenvistaCamera::PrepareFlatField(int width, int height) {
  if (!flatFieldReference_) return {};
  const HdFrameHeader& ref = flatFieldReference_->header;
  if (flatFieldRefresh_ != 0 || !flatFieldWorking_) {
    flatFieldWorking_.reset();
    flatFieldWorking_ =
        MakeImage(ref.width, ref.height, ref.bitsPerSample, ref.channels, 48, ref.resolutionIndex);
    if (!flatFieldWorking_) return {};
    CopyImage(Ref(flatFieldWorking_), Ref(flatFieldReference_));
    flatFieldRefresh_ = 0;
  }
  const HdFrameHeader& wh = flatFieldWorking_->header;
  if (wh.width != width || wh.height != height) {
    const OwnedImage temporary =
        MakeImage(wh.width, wh.height, wh.bitsPerSample, wh.channels, 48, wh.resolutionIndex);
    if (!temporary) return {};
    CopyImage(Ref(temporary), Ref(flatFieldWorking_));
    const int bits = wh.bitsPerSample;
    const int channels = wh.channels;
    const int resolutionIndex = wh.resolutionIndex;
    flatFieldWorking_.reset();
    flatFieldWorking_ = MakeImage(width, height, bits, channels, 48, resolutionIndex);
    // Without it the next frame rebuilds the working copy from the reference.
    if (!flatFieldWorking_) return {};
    ResizeBilinear(Ref(temporary), Ref(flatFieldWorking_));
    ComputeChannelMeans(Ref(flatFieldWorking_));
  }
  return Ref(flatFieldWorking_);
}

void LumenvistaCamera::ApplyFlatField(const ImageRef& image) {
  std::lock_guard lock(flatFieldLock_);
  const ImageRef working = PrepareFlatField(image.Width(), image.Height());
  if (working) DivideByReference(image, working);
}

}  // namespace lv
