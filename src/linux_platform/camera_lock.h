// The cross-process mutex of the camera's bridge on Linux: a lock on the
// camera's own capture node. Whoever may open the camera's nodes can take
// it, whoever used the camera first; it leaves no object behind that
// another user could own; the kernel drops it when its holder dies, and a
// re-plugged camera is a new node with a lock of its own. The threads of
// one process share it through a recursive timed mutex in front of it
// (posix::OpenFileLock).
#pragma once

#include <memory>
#include <string>

#include "linux_platform/sysfs.h"
#include "platform/platform.h"

namespace lv::platform::linuxos {

// The node every process that talks to the camera's bridge locks: the
// chosen camera's capture node while a choice among cameras is in force
// (empty when it names none attached); else the capture node of the first
// camera in bus order (its first video node), else the first camera's
// hidraw node; empty when no camera is attached.
std::string CameraLockNode(const SysfsRoots& roots);

// The only mutex the library names guards the camera's bridge, so every
// name is the camera's lock. A mutex that cannot be made, and a wait that
// ends without it, are said once on standard error: every request to the
// bridge fails without it.
class CameraLockMutexes final : public NamedMutexFactory {
 public:
  explicit CameraLockMutexes(SysfsRoots roots = {}) : roots_(std::move(roots)) {}
  std::unique_ptr<NamedMutex> Create(const std::string& name) override;

 private:
  const SysfsRoots roots_;
};

}  // namespace lv::platform::linuxos
