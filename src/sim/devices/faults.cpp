/*
 * Keeps the armed faults in one process-wide table, keyed by name and guarded by one mutex, which
 * TakeFault consults and counts down.
 */
#include "sim/devices/faults.h"

#include <map>
#include <mutex>

namespace lv::sim {
namespace {

struct Fault {
  int count = -1;
  int skip = 0;
};

std::mutex& FaultMutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, Fault, std::less<>>& Faults() {
  static std::map<std::string, Fault, std::less<>> faults;
  return faults;
}

}  // namespace

void ArmFault(const std::string& name, int count, int skip) {
  std::lock_guard lock(FaultMutex());
  Faults()[name] = Fault{count, skip};
}

void DisarmFault(const std::string& name) {
  std::lock_guard lock(FaultMutex());
  Faults().erase(name);
}

void ClearFaults() {
  std::lock_guard lock(FaultMutex());
  Faults().clear();
}

bool TakeFault(std::string_view name) {
  std::lock_guard lock(FaultMutex());
  auto it = Faults().find(name);
  if (it == Faults().end()) return false;
  Fault& f = it->second;
  // Skips are used up before the count: with skip 1 and count 2, five takes give false, true,
  // true, false, false. A negative count is not decremented, so it keeps firing.
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  if (f.count == 0) return false;
  if (f.count > 0) --f.count;
  return true;
}

}  // namespace lv::sim
