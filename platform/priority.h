#pragma once
// In place of Windows process priority classes: the nice values of a
// process's threads. Linux keeps a nice value per thread, so a class given to
// a process is set on each of its threads; threads started later inherit the
// value of the thread that starts them. Real-time scheduling is never used.
#include <cstdint>
#include <vector>

namespace plat {

// Windows priority class values as the settings keep them.
inline constexpr std::uint32_t kIdlePriorityClass = 0x40;
inline constexpr std::uint32_t kNormalPriorityClass = 0x20;
inline constexpr std::uint32_t kHighPriorityClass = 0x80;
inline constexpr std::uint32_t kRealtimePriorityClass = 0x100;
inline constexpr std::uint32_t kBelowNormalPriorityClass = 0x4000;
inline constexpr std::uint32_t kAboveNormalPriorityClass = 0x8000;

// The nice value a class stands for (idle 19, below normal 10, normal 0,
// above normal -5, high -10, real time -15); false for an unknown value. Real
// time stops short of -20 so that its time-critical scan workers can still
// run above the program's other threads.
bool NiceOfPriorityClass(std::uint32_t priorityClass, int& nice);

// The thread ids of a process (/proc/PID/task); empty when it is gone.
std::vector<int> ThreadIds(int pid);
// The nice value of one thread; false when it cannot be read.
bool ThreadNice(int tid, int& nice);
// The lowest nice value this process may give a thread: -20 with the right
// to raise priorities, else the floor that RLIMIT_NICE allows.
int LowestPermittedNice();
// Sets a thread's nice value as near to `wanted` as the system permits,
// coming from `current`; returns the value it has afterwards.
int SetThreadNice(int tid, int current, int wanted);

}  // namespace plat
