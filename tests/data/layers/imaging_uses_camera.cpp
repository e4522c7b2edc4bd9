// The pixel routines may not reach the camera model above them.
#include "camera/hd_camera.h"
