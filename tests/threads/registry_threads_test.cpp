// Device notices and the library's exit on another thread than a running
// grab, in real time: meant to run under ThreadSanitizer and
// AddressSanitizer. A camera replaced, stopped or destroyed under a grab
// shows there as a race or a use after free, and in any build as a crash
// or a name that stops being found.
#include <gtest/gtest.h>
#include <lumenvista/hdcam.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "api/registry.h"
#include "camera/lumenvista_camera.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

constexpr const char* kPath = "usb#vid_eb1a&pid_7585&mi_00";
constexpr const char* kName = "Lumenvista HD";

// The camera model, but one that claims its device path, so that a removal
// notice finds it and destroys it.
class ClaimingCamera : public LumenvistaCamera {
 public:
  ClaimingCamera() : LumenvistaCamera(TheLibrary().Services()) {}
  int32_t MatchDevicePath(std::string) override { return 0; }
};

// Grabs on its own thread until Stop(), the way an application's worker
// does while its user-interface thread starts the stream and takes the
// system's device notices; keeps every result it saw.
class GrabLoop {
 public:
  explicit GrabLoop(const char* name) : name_(name), buffer_(kReportedRecvMemSize) {
    thread_ = std::thread([this] { Run(); });
  }
  ~GrabLoop() { Stop(); }
  std::set<int32_t> Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return results_;
  }
  int Frames() const { return frames_; }

 private:
  void Run() {
    while (!stop_) {
      const int32_t result =
          HdGetRawData(buffer_.data(), static_cast<int32_t>(buffer_.size()), name_);
      if (result == 0) ++frames_;
      results_.insert(result);
    }
  }
  const char* name_;
  std::vector<uint8_t> buffer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> frames_{0};
  std::set<int32_t> results_;
  std::thread thread_;
};

class RegistryThreadsTest : public SimWorldTest {
 protected:
  void SetUp() override {
    sim::WorldOptions options;
    options.virtualTime = false;
    options.eventLog = false;
    ResetLibraryAndWorld(WorldConfig(), options);
  }
  // Waits until the grab loop has taken a frame more (the stream runs).
  static void AwaitFrame(const GrabLoop& grab) {
    const int before = grab.Frames();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (grab.Frames() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(grab.Frames(), before);
  }
  std::mt19937 rng_{2024};
};

// The same camera announced again and again while grabs run: the newcomer
// takes over only between calls, the name stays registered throughout and
// the name pointer of the first arrival stays good.
TEST_F(RegistryThreadsTest, ArrivalsBesideAGrab) {
  ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
  const char* name = HdDeviceChange(kPath, 1);
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(HdResumeDevice(name), 0);
  GrabLoop grab(name);
  std::uniform_int_distribution<int> pause(0, 30);
  for (int round = 0; round < 6; ++round) {
    AwaitFrame(grab);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng_)));
    EXPECT_STREQ(HdDeviceChange(kPath, 1), kName);
    EXPECT_EQ(HdDeviceChange(kPath, 0), nullptr);
    EXPECT_EQ(HdResumeDevice(name), 0);
  }
  std::set<int32_t> results = grab.Stop();
  results.erase(-3);
  EXPECT_EQ(results, (std::set<int32_t>{0}));
  EXPECT_STREQ(name, kName);
  EXPECT_EQ(HdDeviceCount(), 1);
}

// A removal notice or the library's exit ends a camera while a grab runs
// on it: the grab finishes on the camera it started on, later ones find no
// camera.
TEST_F(RegistryThreadsTest, RemovalAndExitBesideAGrab) {
  struct Case {
    const char* what;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"removal", [] { EXPECT_STREQ(HdDeviceChange(kPath, 0), kName); }},
      {"exit", [] { HdExitDevice(); }},
  };
  std::uniform_int_distribution<int> pause(0, 40);
  for (const Case& c : cases) {
    for (int round = 0; round < 3; ++round) {
      auto camera = std::make_unique<ClaimingCamera>();
      camera->Attach(kPath);
      HdCameraRegistry::Instance()->Register(std::move(camera));
      ASSERT_EQ(HdResumeDevice(kName), 0);
      std::set<int32_t> results;
      {
        GrabLoop grab(kName);
        AwaitFrame(grab);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng_)));
        c.end();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        results = grab.Stop();
      }
      EXPECT_EQ(HdDeviceCount(), 0) << c.what;
      EXPECT_TRUE(results.count(-1)) << c.what;
      results.erase(-1);
      results.erase(-3);
      EXPECT_EQ(results, (std::set<int32_t>{0})) << c.what;
    }
  }
}

}  // namespace
}  // namespace lv::test
