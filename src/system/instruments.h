// What the system components report of their work, and the steps at which
// they can be told to fail. Nothing is recorded and nothing fails until a
// platform installs its instruments: the simulated world does, so that its
// tests see every graph build, device lookup and runtime call in its event
// log and can fail any of them; a real platform need not.
#pragma once

#include <string>
#include <string_view>

namespace lv::system {

class Instruments {
 public:
  virtual ~Instruments() = default;
  virtual void Record(std::string line) = 0;
  // True when the named step is to fail now.
  virtual bool TakeFault(std::string_view name) = 0;
};

// Installed once, before the components are used; null removes them.
void InstallInstruments(Instruments* instruments);

void Record(std::string line);
bool TakeFault(std::string_view name);

}  // namespace lv::system
