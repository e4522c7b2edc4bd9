// Operations whose work lands with the image writers. Until then they take
// this path, not yet built: they change nothing and report "not supported".
#include "camera/lumenvista_camera.h"

namespace lv {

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
