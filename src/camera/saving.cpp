// The camera's two save operations: a still armed for the next decoded
// frame of the right size, and a frame buffer the application hands in.
#include "camera/lumenvista_camera.h"
#include "ezimage/writer_list.h"
#include "imaging/frame_checks.h"
#include "imaging/intensity.h"
#include "imaging/resize.h"

namespace lv {
namespace {

constexpr FrameRule kSavedFrame{.channels = FrameRule::Channels::kGreyOrColour,
                                .largerImagesTaken = true};

}  // namespace

int32_t LumenvistaCamera::SaveImage(std::string fileBase, int32_t resolutionIndex) {
  // Decodes on another thread read the pending save.
  std::lock_guard lock(decodeLock_);
  saveFileName_ = std::move(fileBase);
  savePending_ = 1;
  if (resolutionIndex >= resolution_.maximum + extraSaveSizes_ - 1) enlargeOnSave_ = 1;
  if (roiEnabled_ != 0) {
    saveTargetWidth_ = static_cast<int16_t>(roiWidth_);
    saveTargetHeight_ = static_cast<int16_t>(roiHeight_);
  } else {
    const ResolutionEntry& row = CurrentResolution();
    saveTargetWidth_ = static_cast<int16_t>(row.width);
    saveTargetHeight_ = static_cast<int16_t>(row.height);
  }
  return 0;
}

void LumenvistaCamera::SaveForEachFormatBit(const ImageRef& image) {
  (void)services_.writers.SaveForFormatBits(saveFileName_, imageFormat_, image);
}

void LumenvistaCamera::RunDeferredSave(const ImageRef& image) {
  if (savePending_ == 0 || image.Width() != saveTargetWidth_ ||
      image.Height() != saveTargetHeight_) {
    return;
  }
  if (enlargeOnSave_ != 0) {
    enlargeOnSave_ = 0;
    const OwnedImage enlarged = MakeImage(kEnlargedWidth, kEnlargedHeight, 8, imageChannels_, 512,
                                          image.header->resolutionIndex);
    if (enlarged) {
      enlarged->header.processed = image.header->processed;
      ResizeBilinear(image, Ref(enlarged), BestSimdLevel(), &workers_);
      SaveForEachFormatBit(Ref(enlarged));
    }
  } else {
    SaveForEachFormatBit(image);
  }
  savePending_ = 0;
}

int32_t LumenvistaCamera::SaveFile(void* buffer, std::string fileBase, int32_t formatBits) {
  // Only a frame the writers can follow inside a frame buffer: a block
  // that is not one would be written from whatever its first bytes claim.
  if (!CheckedFrame(buffer, kSavedFrame)) return HD_E_ARGUMENT;
  auto* h = static_cast<HdFrameHeader*>(buffer);
  auto* block = static_cast<uint8_t*>(buffer);
  FillBlockHeader(block, h->width, h->height, h->channels, h->bitsPerSample, h->headerLength,
                  block + h->headerLength, h->resolutionIndex, h->processed);
  const int written = services_.writers.SaveForFormatBits(fileBase, formatBits, BlockImage(buffer));
  return written < RequestedFormats(formatBits) ? HD_E_WRITE : HD_OK;
}

int32_t LumenvistaCamera::GetPointIntensity(int32_t x, int32_t y, void* buffer) {
  if (buffer == nullptr) return HD_E_ARGUMENT;
  const ImageRef image = BlockImage(buffer);
  // The interface operation knows 8-bit samples only.
  if (image.BitsPerSample() != 8) return HD_E_ARGUMENT;
  return SampleIntensity(x, y, image);
}

}  // namespace lv
