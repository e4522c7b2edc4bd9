#include "ezimage/image_writers.h"

namespace lv {

// No writer exists yet: the list stays empty.
void RegisterImageWriters() {}
void ReleaseImageWriters() {}

}  // namespace lv
