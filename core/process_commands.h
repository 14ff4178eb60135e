#pragma once
// Commands on the target process itself: information, stop and resume, end,
// show or hide its window, keep it in memory, start a new target; and the
// size text of a byte count.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The target's threads as the last ListTargetThreads found them: Count is
// every thread; the table keeps the ids of the first 250 only.
struct TTargetThreads {
  static constexpr std::uint32_t kCapacity = 250;
  std::uint32_t Count = 0;
  std::uint32_t Stored = 0;
  std::array<std::uint32_t, kCapacity> Ids{};
};
extern TTargetThreads TargetThreads;

void ListTargetThreads(bool OpenHandles);
void CloseTargetThreads();
// Stop and go on: signals to the whole process. They nest as suspend counts
// do: the target runs again only when every stop has had its resume.
void SuspendProcess();
void ResumeProcess();
// Stops not yet resumed of the current target.
std::uint32_t SuspendDepth();
void KillTargetProcess();
// The lines of the information window (the region lists are rebuilt first
// when they describe another process).
std::vector<std::string> ProcessInfoLines();
void ShowProcessInfo();
void ShowTargetWindow();
void HideTargetWindow();
void KeepProcessInMemory();
// The refusal shown when root, run for no other user, would start path,
// which others could have put there or changed (why).
std::string RootRunRefusalText(const std::string& path, const std::string& why);
// Starts the executable at Path in its own folder and makes it the target;
// false when it could not be started. Run as root for the user who asked
// for root, it runs as that user (`plat::PlanOpener`); run as root for
// nobody, only root's own file in root's folders closed to others is
// started, the very file checked (`plat::OpenRootProgram`), and any other
// is refused with the reason. A missing file is not told again.
bool RunNewProcess(const std::string& Path);
// Asks for an executable (ShellSide::ChooseExecutable) and runs it.
void ChooseAndRunProcess();
// Makes the process of the active window the target.
void SelectForegroundProcess();

// "1024", "1Kb", "3072Kb", "3Mb", "9536Mb", "9Gb": the unit thresholds are
// above the unit's powers.
std::string FormatByteSize(std::uint64_t Size);
