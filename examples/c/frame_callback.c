/*
 * Being called with each frame instead of asking for it: the library's own
 * thread calls OnFrame with the frame as the camera delivered it and what is
 * known of it (its sequence, the frames lost before it, the exposure and
 * gain it was taken with). The main thread only waits, then removes the
 * callback before what it uses goes.
 *
 *   frame_callback CONFIG_PATH [SECONDS]      SECONDS defaults to 2
 */
/* nanosleep */
#define _POSIX_C_SOURCE 200809L

#include <lumenvista/hdcam_ext.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* What the callback keeps; touched by the library's thread only until the
 * callback is removed. */
struct Tally {
  int frames;
  uint32_t lost;
  uint32_t lastSequence;
};

static void HD_CALL OnFrame(const void* bytes, int32_t length, int32_t width, int32_t height,
                            const LvFrameInfo* info, void* user) {
  struct Tally* tally = user;
  (void)bytes;
  if (tally->frames == 0) {
    printf("first frame: %dx%d, %d bytes", width, height, length);
    if (info->settingsKnown) {
      printf(", exposure %.1f ms, analog gain %d", info->exposure / 10.0, info->analogGain);
    }
    printf("\n");
  } else {
    tally->lost += info->dropped;
  }
  tally->lastSequence = info->sequence;
  ++tally->frames;
}

static void Usage(const char* program, FILE* out) {
  fprintf(out,
          "usage: %s CONFIG_PATH [SECONDS]\n"
          "  CONFIG_PATH  the library's configuration file; the configuration sets are\n"
          "               kept beside it as CONFIG_PATHa.txt ... CONFIG_PATHz.txt\n"
          "  SECONDS      how long to be called, 1..3600 (default 2)\n",
          program);
}

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    Usage(argv[0], stdout);
    return 0;
  }
  char* end = NULL;
  const long seconds = argc == 3 ? strtol(argv[2], &end, 10) : 2;
  if (argc < 2 || argc > 3 || argv[1][0] == '-' || argv[1][0] == '\0' ||
      (end != NULL && (*end != '\0' || end == argv[2])) || seconds < 1 || seconds > 3600) {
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
  /* Four frames may wait while the callback is busy before any is lost. */
  LvSetQueueLength(4, name);
  struct Tally tally = {0, 0, 0};
  int status = 1;
  if (HdResumeDevice(name) != HD_OK || LvSetFrameCallback(OnFrame, &tally, name) != HD_OK) {
    fprintf(stderr, "the camera does not stream\n");
    goto done;
  }
  const struct timespec wait = {seconds, 0};
  nanosleep(&wait, NULL);
  /* Once this returns no call is under way: the tally is the main thread's. */
  LvSetFrameCallback(NULL, NULL, name);
  printf("%d frames in %ld s, the last #%u, %u lost\n", tally.frames, seconds,
         (unsigned)tally.lastSequence, (unsigned)tally.lost);
  status = tally.frames > 0 ? 0 : 1;
done:
  HdSuspendDevice(name);
  HdExitDevice();
  return status;
}
