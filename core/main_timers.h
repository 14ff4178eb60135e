#pragma once
// The main window's two timers (table refresh and freeze) as long work sees
// them: a pass, a target selection or a table command stops them first and
// lets them run again afterwards by their standing conditions. The switches
// are the shell's (ShellSide in core/ports.h); without a GUI the calls only
// change the state that tests read.

void PauseTimers();
void ResumeTimers();
// Pauses nest; a resume without a pause still restores the timers.
// False after PauseTimers until the matching ResumeTimers.
bool TimersRunning();

// Pauses the timers for a scope; they resume when it ends, also by an exception.
struct TimerPause {
  TimerPause() { PauseTimers(); }
  ~TimerPause() { ResumeTimers(); }
  TimerPause(const TimerPause&) = delete;
  TimerPause& operator=(const TimerPause&) = delete;
};
