#include "core/main_timers.h"

#include "core/ports.h"

namespace {
bool g_running = true;
}  // namespace

void PauseTimers() {
  g_running = false;
  ShellPort().PauseTimers();
}

void ResumeTimers() {
  g_running = true;
  ShellPort().ResumeTimers();
}

bool TimersRunning() { return g_running; }
