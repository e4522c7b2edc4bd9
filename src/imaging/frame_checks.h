// Checks on the header of a frame buffer handed in by the application.
#pragma once

#include "imaging/frame_header.h"

namespace lv {

// \brief The image of a caller's frame buffer at its stored data address,
// or an empty ImageRef when the header describes a layout that the pixel
// routines cannot follow safely: samples of other than 8 or 16 bits, no
// channels, a lineBytes other than width * channels * bits / 8, or pixels
// that would overlap the header itself.
ImageRef CheckedBlockImage(void* block);

}  // namespace lv
