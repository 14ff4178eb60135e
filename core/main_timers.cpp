#include "core/main_timers.h"

namespace {
TimerSwitches g_switches;
bool g_running = true;
}  // namespace

void InstallTimerSwitches(TimerSwitches switches) { g_switches = std::move(switches); }

void PauseTimers() {
  g_running = false;
  if (g_switches.pause) g_switches.pause();
}

void ResumeTimers() {
  g_running = true;
  if (g_switches.resume) g_switches.resume();
}

bool TimersRunning() { return g_running; }
