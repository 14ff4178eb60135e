#include "core/main_timers.h"

#include "core/ports.h"

namespace {
bool g_running = true;
// Pauses nest (a table command pauses, and each entry it adds pauses
// again): the timers run again only when the outermost one resumes.
int g_depth = 0;
}  // namespace

void PauseTimers() {
  if (g_depth++ > 0) return;
  g_running = false;
  ShellPort().PauseTimers();
}

void ResumeTimers() {
  if (g_depth > 0 && --g_depth > 0) return;
  g_running = true;
  ShellPort().ResumeTimers();
}

bool TimersRunning() { return g_running; }
