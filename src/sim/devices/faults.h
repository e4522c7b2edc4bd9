// Fault injection: any step of the simulated world can be told to fail.
// A step asks TakeFault("<name>") at the point where it could fail; names
// are documented where they are taken.
#pragma once

#include <string>
#include <string_view>

namespace lv::sim {

// Arms a fault: the next `count` times it is taken (every time for -1),
// after letting `skip` takes pass.
void ArmFault(const std::string& name, int count = -1, int skip = 0);
void DisarmFault(const std::string& name);
void ClearFaults();
// True when the named step is to fail now.
bool TakeFault(std::string_view name);

}  // namespace lv::sim
