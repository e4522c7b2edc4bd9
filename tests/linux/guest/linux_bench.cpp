// What each frame costs, on the platform named by the argument (sim or
// linux), in processor time: the library's work (the streaming thread's
// hand-off of the frame to the library's record, and the caller's
// HdGetRawData), and what the platform adds to the hand-off (on Linux:
// taking the buffer from the driver and queueing it again; a copy of the
// platform's own would be as much again as the library's hand-off).
// Medians per frame, since the guest's processors are shared with the
// rig's. Prints one line:
//   BENCH <platform> frames=N deliver_ns=N platform_ns=N grab_ns=N
// linux-checks.sh runs it for both and prints the ratio.
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "api/library.h"
#include "guest_library.h"
#include "guest_support.h"
#include "platform/platform.h"

namespace {

constexpr size_t kFrames = 30;

uint64_t CpuNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

constexpr const char* kCameraName = linuxguest::kCamera;

uint64_t Median(std::vector<uint64_t> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

}  // namespace

// What the settings of one camera cost while another process sets those
// of its own camera, or of the same one: `calls` exposure settings on the
// camera the choice names, through the Linux platform on the rig that is
// already plugged in. Wall time per call, since the bridge's lock is what
// is measured. Prints one line:
//   EXPOSURE device=<choice> calls=N us_per_call=N failures=N
static int ExposureLoop(const std::string& device, int calls) {
  setenv("LUMENVISTA_PLATFORM", "linux", 1);
  if (LvSelectDevice(device.c_str()) != HD_OK) {
    std::fprintf(stderr, "linux_guest_bench: no camera %s\n", device.c_str());
    return 1;
  }
  linuxguest::Library library;
  const int32_t failures = LvGetBridgeFailures(kCameraName);
  if (failures < 0) {
    std::fprintf(stderr, "linux_guest_bench: the camera %s is not registered\n", device.c_str());
    return 1;
  }
  (void)LvSetFixedWaits(0, kCameraName);
  timespec t0{};
  timespec t1{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (int i = 0; i < calls; ++i) HdSetExposure(i % 2 == 0 ? 10.0F : 20.0F, kCameraName);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  const double us = (static_cast<double>(t1.tv_sec - t0.tv_sec) * 1e9 +
                     static_cast<double>(t1.tv_nsec - t0.tv_nsec)) /
                    1e3 / calls;
  std::printf("EXPOSURE device=%s calls=%d us_per_call=%.0f failures=%d\n", device.c_str(), calls,
              us, LvGetBridgeFailures(kCameraName) - failures);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "exposure") == 0) {
    return ExposureLoop(argv[2], std::atoi(argv[3]) > 0 ? std::atoi(argv[3]) : 1);
  }
  if (argc != 2 || (std::strcmp(argv[1], "sim") != 0 && std::strcmp(argv[1], "linux") != 0)) {
    std::fprintf(stderr, "usage: linux_guest_bench sim|linux | exposure DEVICE CALLS\n");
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
    std::vector<uint64_t> grabs;
    std::vector<uint64_t> delivers;
    std::vector<uint64_t> extras;
    // The library object the functions above made; only this thread is in
    // the library.
    const lv::platform::Platform& parts = lv::Library::Instance()->Platform();
    lv::platform::Description before = lv::platform::Describe(parts);
    while (grabs.size() < kFrames) {
      const uint64_t t0 = CpuNanoseconds();
      const int32_t r = HdGetRawData(block.data(), size, kCamera);
      const uint64_t t1 = CpuNanoseconds();
      if (r != HD_OK) continue;
      grabs.push_back(t1 - t0);
      // The frames handed over since the last grab, most often one.
      const lv::platform::Description now = lv::platform::Describe(parts);
      if (now.frames > before.frames) {
        const uint64_t frames = now.frames - before.frames;
        const uint64_t deliver = now.deliverNanoseconds - before.deliverNanoseconds;
        delivers.push_back(deliver / frames);
        extras.push_back((now.handoffNanoseconds - before.handoffNanoseconds - deliver) / frames);
      }
      before = now;
    }
    if (delivers.empty()) {
      std::fprintf(stderr, "linux_guest_bench: the platform counted no frames\n");
      rc = 1;
    } else {
      std::printf("BENCH %s frames=%zu deliver_ns=%llu platform_ns=%llu grab_ns=%llu\n",
                  platform.c_str(), grabs.size(), static_cast<unsigned long long>(Median(delivers)),
                  static_cast<unsigned long long>(Median(extras)),
                  static_cast<unsigned long long>(Median(grabs)));
    }
  }
  if (camera && camera->Stop() != 0) rc = 1;
  return rc;
}
