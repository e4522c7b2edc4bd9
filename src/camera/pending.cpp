// Operations whose pixel work lands with the image routines, the writers
// and the decode pipeline. Until then they take this path, not yet built:
// they change nothing and report "not supported".
#include "camera/lumenvista_camera.h"

namespace lv {

void LumenvistaCamera::CropRawFrame(const ImageRef& frame) { (void)frame; }
int32_t LumenvistaCamera::DecodeFrame(void* source, void* destination) {
  (void)source;
  (void)destination;
  return -4;
}
void LumenvistaCamera::ApplyStretchCurves(const ImageRef& image) { (void)image; }
void LumenvistaCamera::ApplyFlatField(const ImageRef& image) { (void)image; }
int32_t LumenvistaCamera::GetFlatfieldState(uint8_t* on) {
  if (on != nullptr) *on = flatFieldEnabled_;
  return 0;
}
void LumenvistaCamera::SetFlatfieldState(uint8_t on) { flatFieldEnabled_ = on; }
int32_t LumenvistaCamera::CalcFlatfield(void* buffer, uint8_t flag) {
  (void)buffer;
  (void)flag;
  return -4;
}
int32_t LumenvistaCamera::SaveImage(std::string fileBase, int32_t resolutionIndex) {
  (void)fileBase;
  (void)resolutionIndex;
  return -4;
}
int32_t LumenvistaCamera::SaveFile(void* buffer, std::string fileBase, int32_t formatBits) {
  (void)buffer;
  (void)fileBase;
  (void)formatBits;
  return -4;
}
int32_t LumenvistaCamera::GetPointIntensity(int32_t x, int32_t y, void* buffer) {
  (void)x;
  (void)y;
  (void)buffer;
  return -4;
}
void LumenvistaCamera::SaveForEachFormatBit(const ImageRef& image) { (void)image; }
void LumenvistaCamera::RunDeferredSave(const ImageRef& image) { (void)image; }

}  // namespace lv
