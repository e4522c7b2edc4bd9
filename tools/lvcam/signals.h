// Stopping on a signal. SIGINT, SIGTERM, SIGHUP and SIGQUIT only raise a
// flag, so that the frame loops leave through their normal way out: the
// stream is stopped, the terminal restored and the library told to exit
// (which saves the configuration set). A second signal, or a fatal one,
// runs the emergency hook (terminal restore) and ends the process at once.
#pragma once

namespace lvcam {

void InstallStopSignals();
bool StopRequested();
// The signal that asked to stop, 0 for none.
int StopSignal();

// Async-signal-safe code to run before the process dies of a signal; null
// removes it.
using EmergencyHook = void (*)();
void SetEmergencyHook(EmergencyHook hook);

// The window size changed since the last call (SIGWINCH).
bool TakeWindowChange();
// The process was continued after a stop (SIGCONT).
bool TakeContinued();

}  // namespace lvcam
