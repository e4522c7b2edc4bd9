/*
 * Chooses the device node that stands for the camera's bridge, opens a file lock on it and hands
 * that lock out wrapped so that failed waits are explained. The node is looked up afresh on each
 * Create, and the mutex name serves only the messages. With no node or no lock, Create reports the
 * reason and returns null, so callers must check the pointer before waiting on it.
 */
#include "linux_platform/camera_lock.h"

#include <cerrno>
#include <cstring>

#include "hardware/usb_identity.h"
#include "linux_platform/ioctl.h"
#include "linux_platform/video_devices.h"
#include "posix/posix.h"

namespace lv::platform::linuxos {
namespace {

bool IsCamera(const DeviceNode& node) {
  return node.usb.vendorId == hardware::kUsbVendorId &&
         node.usb.productId == hardware::kUsbProductId;
}

std::string FirstCameraNode(const std::vector<DeviceNode>& nodes) {
  for (const DeviceNode& node : nodes) {
    if (IsCamera(node)) return node.devNode;
  }
  return {};
}

// Says why a wait ended without the lock, once for each reason.
class ReportingLock final : public NamedMutex {
 public:
  ReportingLock(std::unique_ptr<NamedMutex> lock, std::string name, std::string node)
      : lock_(std::move(lock)), name_(std::move(name)), node_(std::move(node)) {}

  WaitResult Wait(int milliseconds) override {
    // Cleared so that an error left by an earlier call is not blamed for this wait; if it is still
    // 0 afterwards, the message below gives no system reason.
    errno = 0;
    const WaitResult r = lock_->Wait(milliseconds);
    if (r == WaitResult::kTimedOut) {
      Report("the cross-process mutex \"" + name_ + "\" (the lock on " + node_ +
             ") was held elsewhere for more than " + std::to_string(milliseconds) +
             " ms; the camera's bridge request fails");
    } else if (r != WaitResult::kAcquired) {
      Report("cannot take the cross-process mutex \"" + name_ + "\" (the lock on " + node_ +
             (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) +
             "); the camera's bridge request fails");
    }
    return r;
  }
  void Release() override { lock_->Release(); }

 private:
  std::unique_ptr<NamedMutex> lock_;
  const std::string name_;
  const std::string node_;
};

}  // namespace

std::string CameraLockNode(const SysfsRoots& roots) {
  // A chosen camera has a lock of its own: two processes on two cameras
  // have two bridges, and neither waits for the other.
  const ChoiceInForce choice = CurrentChoice(ListCameraDevices(roots));
  // Returned even when empty: falling through would lock the first camera while the choice names
  // another.
  if (choice.active) return choice.camera.videoNode;
  std::string node = FirstCameraNode(ListVideoNodes(roots));
  // Hidraw nodes are listed only when no video node matches the camera's USB ids.
  if (node.empty()) node = FirstCameraNode(ListHidrawNodes(roots));
  return node;
}

std::unique_ptr<NamedMutex> CameraLockMutexes::Create(const std::string& name) {
  const std::string node = CameraLockNode(roots_);
  const std::string what = "cannot make the cross-process mutex \"" + name + "\"";
  const std::string without = "; no request reaches the camera's bridge without it";
  if (node.empty()) {
    Report(what + ": no camera (USB " + std::string(hardware::kUsbIdText) + ") node to lock" +
           without);
    return nullptr;
  }
  std::unique_ptr<NamedMutex> lock = posix::OpenFileLock(node);
  if (!lock) {
    // Saved at once, because building the message and reporting it may overwrite errno before the
    // EACCES test.
    const int error = errno;
    Report(what + " (the lock on " + node + ": " + std::strerror(error) + ")" + without);
    if (error == EACCES) ReportNoAccess(node);
    return nullptr;
  }
  return std::make_unique<ReportingLock>(std::move(lock), name, node);
}

}  // namespace lv::platform::linuxos
