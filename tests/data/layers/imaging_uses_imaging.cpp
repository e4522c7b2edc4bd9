// A layer reaches its own headers and those of the layers it links.
#include "cpu/simd.h"
#include "imaging/frame_header.h"
