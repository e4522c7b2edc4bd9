// The camera's bridge mutex on Linux, the lock on the camera's capture
// node: which node it is, users other than the one who used the camera
// first, the objects earlier releases left in /dev/shm, and what the user
// is told when the mutex cannot be made or taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "bridge/bridge_control.h"
#include "linux_platform/camera_lock.h"
#include "sysfs_tree.h"

namespace lv::platform::linuxos {
namespace {

using linuxtest::SysfsTree;

// "exit N" with the child's result, or "signal N".
std::string InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return "no child";
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// Writes an empty file standing for a device node of the tree.
std::string MakeNode(const SysfsTree& tree, const std::string& name, mode_t mode) {
  const std::string path = tree.Roots().dev + "/" + name;
  mkdir(tree.Roots().dev.c_str(), 0755);
  std::ofstream(path) << "";
  chmod(path.c_str(), mode);
  return path;
}

// The mutex object of earlier releases, private to its owner: the one in
// /dev/shm when there is one (another run's), else one made as root here
// and removed afterwards.
class StaleObject {
 public:
  StaleObject() {
    if (stat(kPath, &st_) == 0) return;
    const int fd = open(kPath, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return;
    close(fd);
    made_ = stat(kPath, &st_) == 0;
  }
  ~StaleObject() {
    if (made_) unlink(kPath);
  }
  StaleObject(const StaleObject&) = delete;
  StaleObject& operator=(const StaleObject&) = delete;
  bool Present() const { return st_.st_ino != 0; }
  uid_t Owner() const { return st_.st_uid; }

 private:
  static constexpr const char* kPath = "/dev/shm/lumenvista-Empia_VideoClass_HidClass_Library";
  struct stat st_ {};
  bool made_ = false;
};

// Catches a lock taken on a node other processes do not take: whatever
// the order of the nodes' names, the first camera on the bus is chosen,
// and its capture node (index 0) rather than its metadata node; a camera
// with a HID interface alone is locked there; no camera, no node.
TEST(CameraLock, TheFirstCamerasCaptureNodeIsLocked) {
  {
    SysfsTree tree;
    tree.AddUsbDevice("1-1", "046d", "0825", "Webcam");
    tree.AddVideoNode("1-1", 0, "video0", 0);
    tree.AddUsbDevice("1-10", "eb1a", "7585");
    tree.AddVideoNode("1-10", 0, "video1", 0);
    tree.AddUsbDevice("1-2.3", "eb1a", "7585");
    tree.AddVideoNode("1-2.3", 0, "video4", 1);
    tree.AddVideoNode("1-2.3", 0, "video5", 0);
    tree.AddHidrawNode("1-2.3", 3, "hidraw0");
    EXPECT_EQ(CameraLockNode(tree.Roots()), tree.Roots().dev + "/video5");
  }
  {
    SysfsTree tree;
    tree.AddUsbDevice("1-4", "eb1a", "7585");
    tree.AddHidrawNode("1-4", 3, "hidraw2");
    EXPECT_EQ(CameraLockNode(tree.Roots()), tree.Roots().dev + "/hidraw2");
  }
  {
    SysfsTree tree;
    tree.AddUsbDevice("1-1", "046d", "0825", "Webcam");
    tree.AddVideoNode("1-1", 0, "video0", 0);
    EXPECT_EQ(CameraLockNode(tree.Roots()), "");
  }
}

// Catches the fault that held every other user out until the machine
// restarted: earlier releases made their mutex a shared-memory object of
// mode 0600, and once root had made it nobody else could open it. With
// such an object of another user in /dev/shm, a user who may read the
// camera's node makes the mutex, is kept out while root holds it, and
// takes it once root lets go; and a holder of either user that dies
// leaves it usable.
TEST(CameraLock, AnotherUsersStaleObjectAndHoldStopNoOneForGood) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const StaleObject stale;
  ASSERT_TRUE(stale.Present());
  // Any user but the object's owner.
  const uid_t user = stale.Owner() == 65534 ? 65533 : 65534;

  SysfsTree tree;
  tree.AddUsbDevice("1-1", "eb1a", "7585");
  tree.AddVideoNode("1-1", 0, "video0", 0);
  chmod(tree.Root().c_str(), 0755);
  MakeNode(tree, "video0", 0644);  // readable by the camera's users
  CameraLockMutexes mutexes(tree.Roots());
  const auto asUser = [&](int waitMs, WaitResult expected, bool release) {
    return InChild([&] {
      if (setgid(user) != 0 || setuid(user) != 0) return 10;
      auto mutex = mutexes.Create(bridge::kBridgeMutexName);
      if (!mutex) return 1;
      if (mutex->Wait(waitMs) != expected) return 2;
      if (release && expected == WaitResult::kAcquired) mutex->Release();
      return 0;
    });
  };

  auto root = mutexes.Create(bridge::kBridgeMutexName);
  ASSERT_TRUE(root);
  ASSERT_EQ(root->Wait(0), WaitResult::kAcquired);
  EXPECT_EQ(asUser(50, WaitResult::kTimedOut, false), "exit 0") << "not kept out while held";
  root->Release();
  EXPECT_EQ(asUser(0, WaitResult::kAcquired, true), "exit 0");
  EXPECT_EQ(asUser(0, WaitResult::kAcquired, false), "exit 0") << "held and died";
  ASSERT_EQ(root->Wait(0), WaitResult::kAcquired) << "the dead holder still holds it";
  root->Release();
}

// Catches a bridge that fails without a word: a mutex that cannot be made
// (no camera, a node the user may not open) and a wait that runs out are
// each said once on standard error, with the reason.
TEST(CameraLock, WhatCannotBeMadeOrTakenIsSaidOnce) {
  SysfsTree empty;
  CameraLockMutexes none(empty.Roots());
  const std::string name = "bridge test " + std::to_string(getpid());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(none.Create(name));
  EXPECT_FALSE(none.Create(name));
  std::string err = testing::internal::GetCapturedStderr();
  const std::string noCamera = "cannot make the cross-process mutex \"" + name +
                               "\": no camera (USB 0xEB1A:0x7585) node to lock";
  EXPECT_NE(err.find(noCamera), std::string::npos) << err;
  EXPECT_EQ(err.find(noCamera), err.rfind(noCamera)) << "said twice:\n" << err;

  SysfsTree tree;
  tree.AddUsbDevice("1-1", "eb1a", "7585");
  tree.AddVideoNode("1-1", 0, "video0", 0);
  const std::string node = MakeNode(tree, "video0", 0644);
  CameraLockMutexes mutexes(tree.Roots());
  auto mutex = mutexes.Create(name);
  ASSERT_TRUE(mutex);
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  const pid_t child = fork();
  if (child == 0) {
    auto mine = mutexes.Create(name);
    const char byte = mine && mine->Wait(0) == WaitResult::kAcquired ? 1 : 0;
    if (write(held[1], &byte, 1) != 1) _exit(1);
    pause();  // holds it until killed
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(held[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mutex->Wait(20), WaitResult::kTimedOut);
  EXPECT_EQ(mutex->Wait(20), WaitResult::kTimedOut);
  err = testing::internal::GetCapturedStderr();
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(held[0]);
  close(held[1]);
  const std::string busy = "the cross-process mutex \"" + name + "\" (the lock on " + node +
                           ") was held elsewhere for more than 20 ms";
  EXPECT_NE(err.find(busy), std::string::npos) << err;
  EXPECT_EQ(err.find(busy), err.rfind(busy)) << "said twice:\n" << err;
  EXPECT_EQ(mutex->Wait(0), WaitResult::kAcquired) << "the killed holder still holds it";
  mutex->Release();
}

}  // namespace
}  // namespace lv::platform::linuxos
