// Mapping the samples of an image through per-channel 256-entry tables.
#pragma once

#include "imaging/frame_header.h"

namespace lv {

// \brief Replaces every 8-bit sample by its entry in its channel's table:
// a one-channel image goes through tables[0], a three-channel image's
// sample c through tables[c]. Other channel counts and 16-bit images are
// left unchanged.
void ApplyChannelTables(const ImageRef& image, const uint8_t* const tables[3]);

}  // namespace lv
