/*
 * Defines the globals that hold the chosen target between calls, with a reset that closes its
 * handle.
 */
#include "core/target_state.h"

plat::ProcessHandle TargetHandle;
std::uint32_t TargetPid = 0;
p_AProcess CurrentProcess = nullptr;
bool Target64Bit = false;
std::string TargetMd5;
std::string LastTargetPath;
std::uint8_t TargetFilesKind = 0;
std::string FileTargetPath;
TLastSearchInfo TLastSearch;
TTargetIdentity ResultsTarget;

void ResetTargetState() {
  TargetHandle.Close();
  TargetPid = 0;
  // Drops only the pointer; the entry is not freed here.
  CurrentProcess = nullptr;
  Target64Bit = false;
  TargetMd5.clear();
  LastTargetPath.clear();
  TargetFilesKind = 0;
  TLastSearch = TLastSearchInfo{};
  ResultsTarget = TTargetIdentity{};
}
