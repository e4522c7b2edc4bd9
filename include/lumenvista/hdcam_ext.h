/*
 * lumenvista-hd: what the library runs on, beside the 89 functions of
 * hdcam.h. Usable from C and C++.
 */
#ifndef LUMENVISTA_HDCAM_EXT_H
#define LUMENVISTA_HDCAM_EXT_H

#include <lumenvista/hdcam.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The platform the library drives and the camera in use. Texts are
 * NUL-terminated and cut to their fields; an empty text means none. */
typedef struct LvPlatformInfo {
  uint32_t size;      /* set by the caller to sizeof(LvPlatformInfo) */
  char platform[32];  /* "simulated camera" or "linux" */
  char videoNode[64]; /* the camera's capture node, "/dev/video0" */
  char hidNode[64];   /* its HID interface, "/dev/hidraw0" */
  char usbPath[64];   /* its place on the USB bus, "1-1.4" */
  /* The control channel the library opened: "HID", "extension unit",
   * "capture property set", "receiver property set", or "" for none. */
  char channel[32];
  int32_t extensionUnit; /* 1 when the camera's video function has the bridge's unit */
  /* The errno that ended the last stream before it was stopped (19,
   * ENODEV: the camera was unplugged); 0 while it runs or after a stop. */
  int32_t streamError;
  uint64_t frames; /* frames the last stream handed over */
  /* Processor time the stream's thread took to hand them over, and the
   * part of it spent in the library (the frame hand-off to its record). */
  uint64_t handoffNanoseconds;
  uint64_t deliverNanoseconds;
} LvPlatformInfo;

/* 0 with the description in *info; -2 when info is null or its size field
 * is not sizeof(LvPlatformInfo). */
HD_API int32_t HD_CALL LvGetPlatformInfo(LvPlatformInfo* info);

#ifdef __cplusplus
}
#endif

#endif /* LUMENVISTA_HDCAM_EXT_H */
