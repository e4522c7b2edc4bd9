/*
 * The smallest complete client of the library in C: find the camera, start
 * its stream, take one frame, decode it and save it as JPEG and PNG.
 *
 *   grab_c CONFIG_PATH OUTPUT_BASE      writes OUTPUT_BASE.jpg and .png
 */
#define _POSIX_C_SOURCE 200809L /* clock_gettime */

#include <lumenvista/hdcam.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double Seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static int Exists(const char* base, const char* extension) {
  char path[4096];
  snprintf(path, sizeof path, "%s%s", base, extension);
  FILE* file = fopen(path, "rb");
  if (file == NULL) return 0;
  fclose(file);
  printf("wrote %s\n", path);
  return 1;
}

static void Usage(const char* program, FILE* out) {
  fprintf(out,
          "usage: %s CONFIG_PATH OUTPUT_BASE\n"
          "  CONFIG_PATH  the library's configuration file; the configuration sets are\n"
          "               kept beside it as CONFIG_PATHa.txt ... CONFIG_PATHz.txt\n"
          "  OUTPUT_BASE  the picture's name without extension: OUTPUT_BASE.jpg and .png\n",
          program);
}

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    Usage(argv[0], stdout);
    return 0;
  }
  /* An option is no path: the library would write files of that name. */
  if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-' || argv[1][0] == '\0' ||
      argv[2][0] == '\0') {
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
  printf("%s, library %s\n", name, HdVersionInf(2));

  /* Every frame buffer, raw or decoded, gets HdRecvMemSize bytes. */
  const int32_t size = HdRecvMemSize(name);
  unsigned char* raw = malloc((size_t)size);
  unsigned char* image = malloc((size_t)size);
  int status = 1;
  if (raw == NULL || image == NULL) goto done;

  /* Keep the raw frame's rows in the decode: the saved files then show the
     picture upright, as the camera sends it (the default, 0, reverses them). */
  HdSetFlip(2, name);
  HdResumeDevice(name);
  /* -3 means no new frame yet: poll, but not for ever. */
  const double deadline = Seconds() + 5.0;
  int32_t rc;
  while ((rc = HdGetRawData(raw, size, name)) == HD_E_NO_FRAME && Seconds() < deadline) {
  }
  if (rc != HD_OK) {
    fprintf(stderr, "no frame from the camera (%d)\n", rc);
    goto stop;
  }
  rc = HdDecodeRaw2Image(raw, image, name);
  if (rc != HD_OK) {
    fprintf(stderr, "decode failed (%d)\n", rc);
    goto stop;
  }
  const HdFrameHeader* header = (const HdFrameHeader*)image;
  printf("frame %ux%u, %u channels\n", header->width, header->height, header->channels);
  rc = HdSaveFile(image, argv[2], HD_FORMAT_JPEG | HD_FORMAT_PNG, name);
  if (rc == HD_OK && Exists(argv[2], ".jpg") && Exists(argv[2], ".png")) status = 0;
  if (status != 0) fprintf(stderr, "saving failed (%d)\n", rc);

stop:
  HdSuspendDevice(name);
done:
  free(raw);
  free(image);
  HdExitDevice();
  return status;
}
