// The simulated camera's clock. In virtual time (tests) it moves only when
// a sleep or a test moves it, so whole timing sequences can be asserted;
// otherwise it is a steady clock in milliseconds.
#pragma once

#include <cstdint>

namespace lv::sim {

void SetVirtualTime(bool on);
bool VirtualTime();
// Milliseconds: virtual time while it is on, a steady clock otherwise.
uint64_t NowMs();
// Moves virtual time on (tests; sleeps do it too).
void AdvanceVirtualTime(int milliseconds);

}  // namespace lv::sim
