/*
 * lumenvista-hd extension: what applications expect of a camera library
 * beside the 89 Hd functions of <lumenvista/hdcam.h>, which keep their
 * behaviour exactly. Exported by the same shared library, prefix Lv.
 *
 * Names and results
 *   Every function that names a camera takes its device name as the last
 *   argument, as the Hd functions do, and returns HD_E_NOT_FOUND (-1) for
 *   a null or unregistered name, writing nothing. The other results are
 *   the Hd ones (HD_OK, HD_E_ARGUMENT, HD_E_NO_FRAME, ...) and LV_E_STOPPED.
 *   No exception leaves a function; an allocation failure is HD_E_NO_FRAME
 *   for the grabs and HD_E_ARGUMENT elsewhere.
 *
 * Texts
 *   Text fields of the structures are copied into the caller's structure,
 *   cut to fit and always terminated.
 */
#ifndef LUMENVISTA_HDCAM_EXT_H
#define LUMENVISTA_HDCAM_EXT_H

#include <lumenvista/hdcam.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The camera is not streaming (suspended, or it stopped while a call
 * waited for its frame). */
enum { LV_E_STOPPED = -6 };

/* ---- What is in use ------------------------------------------------------ */

typedef struct LvPlatformInfo {
  char kind[32];         /* "simulated camera" or "linux" */
  char channel[16];      /* control channel found: "hid", "xu", "ks", "receiver", "none" */
  char videoNode[256];   /* the capture device ("/dev/video0"; the simulated camera's path) */
  char controlNode[256]; /* the control channel's node ("/dev/hidraw0"), or empty */
  char usbPath[64];      /* the camera's place on the USB bus ("1-1.4"), or empty */
  char detail[256];      /* the platform's own words (the simulated camera's settings) */
} LvPlatformInfo;

/* The library's own version, "MAJOR.MINOR.PATCH.TWEAK". Never null. */
HD_API const char* HD_CALL LvVersion(void);

/* Which platform the library talks to and what it found there for the
 * camera: its device nodes and the control channel the bridge answered on.
 * 0; -2 for a null info. */
HD_API int32_t HD_CALL LvGetPlatformInfo(LvPlatformInfo* info, const char* name);

#ifdef __cplusplus
}
#endif

#endif /* LUMENVISTA_HDCAM_EXT_H */
