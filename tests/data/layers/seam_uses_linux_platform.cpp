// The seam may not reach a platform behind it.
#include "linux_platform/linux_platform.h"
