/*
 * Waiting for frames instead of polling, with what each frame is: its
 * sequence number, when it was taken, how many were lost before it. Also
 * lists the formats the camera offers and says what the library talks to.
 *
 *   wait_frames CONFIG_PATH [FRAMES]      FRAMES defaults to 30
 */
#include <lumenvista/hdcam_ext.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Usage(const char* program, FILE* out) {
  fprintf(out,
          "usage: %s CONFIG_PATH [FRAMES]\n"
          "  CONFIG_PATH  the library's configuration file; the configuration sets are\n"
          "               kept beside it as CONFIG_PATHa.txt ... CONFIG_PATHz.txt\n"
          "  FRAMES       frames to wait for, 1..1000000 (default 30)\n",
          program);
}

static const char* FourccText(uint32_t fourcc, char text[5]) {
  for (int i = 0; i < 4; ++i) text[i] = (char)((fourcc >> (8 * i)) & 0xFF);
  text[4] = '\0';
  return text;
}

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    Usage(argv[0], stdout);
    return 0;
  }
  /* An option is no configuration path: the library would write files of
   * that name into the working directory. */
  char* end = NULL;
  const long frames = argc == 3 ? strtol(argv[2], &end, 10) : 30;
  if (argc < 2 || argc > 3 || argv[1][0] == '-' || argv[1][0] == '\0' ||
      (end != NULL && (*end != '\0' || end == argv[2])) || frames < 1 || frames > 1000000) {
    Usage(argv[0], stderr);
    return 2;
  }
  HdInitDevice(argv[1]);
  if (HdDeviceCount() < 1) {
    fprintf(stderr, "no camera found\n");
    HdExitDevice();
    return 3;
  }
  const char* name = HdDeviceName(0);

  LvPlatformInfo platform;
  if (LvGetPlatformInfo(&platform, name) == HD_OK) {
    printf("%s on %s (%s), control channel %s, library %s\n", name, platform.kind,
           platform.videoNode, platform.channel, LvVersion());
  }
  char text[5];
  const int32_t count = LvGetFormatCount(name);
  for (int32_t i = 0; i < count; ++i) {
    LvStreamFormat format;
    if (LvGetFormat(i, &format, name) != HD_OK || format.intervalCount < 1) continue;
    printf("  format %s %dx%d, up to %.1f frames/s\n", FourccText(format.fourcc, text),
           format.width, format.height, 1e7 / (double)format.intervals[0]);
  }

  const int32_t size = HdRecvMemSize(name);
  unsigned char* raw = malloc((size_t)size);
  int status = 1;
  if (raw == NULL) goto done;
  HdResumeDevice(name);
  int64_t first = 0;
  uint32_t lost = 0;
  int taken = 0;
  for (; taken < (int)frames; ++taken) {
    LvFrameInfo info;
    /* Sleeps until the camera's next frame; at most one second. */
    const int32_t rc = LvWaitFrame(raw, size, 1000, &info, name);
    if (rc != HD_OK) {
      fprintf(stderr, "no frame from the camera (%d)\n", rc);
      break;
    }
    if (taken == 0) first = info.timestampNs;
    lost += info.dropped;
    printf("frame %u %s at +%.1f ms, %u lost before it\n", info.sequence,
           FourccText(info.fourcc, text), (double)(info.timestampNs - first) / 1e6, info.dropped);
  }
  if (taken == (int)frames) {
    printf("%d frames, %u lost\n", taken, lost);
    status = 0;
  }
  HdSuspendDevice(name);
done:
  free(raw);
  HdExitDevice();
  return status;
}
