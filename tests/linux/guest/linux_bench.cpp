// What the library spends on each frame, on the platform named by its
// argument (sim or linux): the processor time the platform's streaming
// thread takes to hand a frame to the library (from having it to being
// ready for the next), and the caller's processor time in HdGetRawData.
// Both platforms hand the frame over as it is, so the two should cost the
// same on each; a copy of the platform's own would show as a larger
// hand-off. Prints one line:
//   BENCH <platform> frames=N handoff_ns=N grab_ns=N
// linux-checks.sh runs it for both and prints the ratio.
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "guest_library.h"
#include "guest_support.h"

namespace {

constexpr int kFrames = 40;

uint64_t CpuNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "sim") != 0 && std::strcmp(argv[1], "linux") != 0)) {
    std::fprintf(stderr, "usage: linux_guest_bench sim|linux\n");
    return 2;
  }
  const std::string platform = argv[1];
  setenv("LUMENVISTA_PLATFORM", platform.c_str(), 1);
  std::unique_ptr<rig::Rig> camera;
  if (platform == "linux") {
    camera = std::make_unique<rig::Rig>("");
    if (rig::WaitForCaptureNode(60).empty() || rig::WaitForHidraw(60).empty()) {
      std::fprintf(stderr, "linux_guest_bench: the rig's nodes did not appear\n");
      return 1;
    }
  }
  using linuxguest::kCamera;
  int rc = 0;
  {
    linuxguest::Library library;
    // 1280 x 720 YUY2 on both.
    if (HdResumeDevice(kCamera) != HD_OK || HdSetResolution(1, kCamera) != HD_OK) {
      std::fprintf(stderr, "linux_guest_bench: the camera did not start\n");
      return 1;
    }
    const int32_t size = HdRecvMemSize(kCamera);
    std::vector<uint8_t> block(static_cast<size_t>(size));
    // The first frames may be of the size the stream started with.
    linuxguest::Grabbed warm;
    for (int i = 0; i < 4; ++i) (void)linuxguest::Grab(&warm, 30);
    uint64_t grabbed = 0;
    uint64_t grabNs = 0;
    const LvPlatformInfo start = linuxguest::Platform();
    while (grabbed < kFrames) {
      const uint64_t t0 = CpuNanoseconds();
      const int32_t r = HdGetRawData(block.data(), size, kCamera);
      const uint64_t t1 = CpuNanoseconds();
      if (r != HD_OK) continue;
      grabNs += t1 - t0;
      ++grabbed;
    }
    const LvPlatformInfo end = linuxguest::Platform();
    const uint64_t frames = end.frames - start.frames;
    const uint64_t handoff = end.handoffNanoseconds - start.handoffNanoseconds;
    if (frames == 0) {
      std::fprintf(stderr, "linux_guest_bench: the platform counted no frames\n");
      rc = 1;
    } else {
      std::printf("BENCH %s frames=%llu handoff_ns=%llu grab_ns=%llu\n", platform.c_str(),
                  static_cast<unsigned long long>(frames),
                  static_cast<unsigned long long>(handoff / frames),
                  static_cast<unsigned long long>(grabNs / grabbed));
    }
  }
  if (camera && camera->Stop() != 0) rc = 1;
  return rc;
}
