/*
 * Keeps the virtual count apart from the mode flag, so switching modes neither resets nor moves
 * it.
 */
#include "sim/devices/virtual_time.h"

#include <atomic>
#include <chrono>

namespace lv::sim {
namespace {

std::atomic<bool> virtualTime{true};
std::atomic<uint64_t> virtualNow{0};

}  // namespace

void SetVirtualTime(bool on) {
  virtualTime = on;
}

bool VirtualTime() {
  return virtualTime.load();
}

uint64_t NowMs() {
  if (VirtualTime()) return virtualNow.load();
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void AdvanceVirtualTime(int milliseconds) {
  // Zero and negative amounts are ignored; converted to unsigned, -1 would wrap the count
  // backwards.
  if (milliseconds > 0) virtualNow += static_cast<uint64_t>(milliseconds);
}

}  // namespace lv::sim
