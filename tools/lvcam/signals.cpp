#include "signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace lvcam {
namespace {

volatile sig_atomic_t g_stopSignal = 0;
volatile sig_atomic_t g_windowChanged = 0;
volatile sig_atomic_t g_continued = 0;
std::atomic<EmergencyHook> g_hook{nullptr};

static_assert(std::atomic<EmergencyHook>::is_always_lock_free, "read in a signal handler");

void RunHook() {
  if (EmergencyHook hook = g_hook.load(); hook != nullptr) hook();
}

void OnStop(int signal) {
  if (g_stopSignal != 0) {
    // Asked twice: the loop is stuck somewhere, leave now.
    RunHook();
    _exit(128 + signal);
  }
  g_stopSignal = signal;
}

void OnFatal(int signal) {
  RunHook();
  // SA_RESETHAND restored the default action; die of the same signal.
  raise(signal);
}

void OnStopKey(int) {
  // Ctrl-Z: give the terminal back before the shell takes over, stop, and
  // let SIGCONT tell the loop to take it again.
  RunHook();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, nullptr);
  raise(SIGTSTP);
}

void OnContinue(int) {
  g_continued = 1;
  struct sigaction again {};
  again.sa_handler = OnStopKey;
  sigemptyset(&again.sa_mask);
  sigaction(SIGTSTP, &again, nullptr);
}

void OnWindow(int) {
  g_windowChanged = 1;
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallStopSignals() {
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) Install(s, OnStop, 0);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Install(s, OnFatal, SA_RESETHAND);
  Install(SIGTSTP, OnStopKey, 0);
  Install(SIGCONT, OnContinue, 0);
  Install(SIGWINCH, OnWindow, SA_RESTART);
}

bool StopRequested() {
  return g_stopSignal != 0;
}
int StopSignal() {
  return g_stopSignal;
}

void SetEmergencyHook(EmergencyHook hook) {
  g_hook.store(hook);
}

bool TakeWindowChange() {
  const bool changed = g_windowChanged != 0;
  g_windowChanged = 0;
  return changed;
}

bool TakeContinued() {
  const bool continued = g_continued != 0;
  g_continued = 0;
  return continued;
}

}  // namespace lvcam
