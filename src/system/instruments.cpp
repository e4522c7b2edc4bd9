#include "system/instruments.h"

#include <atomic>

namespace lv::system {
namespace {

std::atomic<Instruments*>& Installed() {
  // Process-wide as the simulated world that installs them is.
  static std::atomic<Instruments*> instruments{nullptr};
  return instruments;
}

}  // namespace

void InstallInstruments(Instruments* instruments) {
  Installed().store(instruments);
}

void Record(std::string line) {
  if (Instruments* i = Installed().load()) i->Record(std::move(line));
}

bool TakeFault(std::string_view name) {
  Instruments* i = Installed().load();
  return i != nullptr && i->TakeFault(name);
}

}  // namespace lv::system
