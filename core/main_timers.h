#pragma once
// The main window's two timers (table refresh and freeze) as long work sees
// them: a pass, a target selection or a table command stops them first and
// lets them run again afterwards by their standing conditions. The main
// window installs the switches; without a GUI the calls only change the state
// that tests read.
#include <functional>

struct TimerSwitches {
  // Disable both timers.
  std::function<void()> pause;
  // Enable the refresh timer when the table refreshes itself and the freeze
  // timer when an entry is frozen.
  std::function<void()> resume;
};
void InstallTimerSwitches(TimerSwitches switches);

void PauseTimers();
void ResumeTimers();
// False after PauseTimers until the next ResumeTimers.
bool TimersRunning();
