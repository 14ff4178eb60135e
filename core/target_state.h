#pragma once
// The chosen target and what the rest of the program knows about it: the open
// process (or, in files mode, the file kind), its identity and the facts of the
// last search. Everything here belongs to the GUI thread; the pointer-search
// workers only read through TargetHandle while the GUI thread waits for them.
#include <cstdint>
#include <string>

#include "core/emul_blocks.h"
#include "platform/process_handle.h"

struct AProcess;
using p_AProcess = AProcess*;

// The open target process; not open (IsOpen false) when there is no target.
extern plat::ProcessHandle TargetHandle;
// Process id of the target; 0 before the first target.
extern std::uint32_t TargetPid;
// The process-list entry of the target; nullptr when the list was rebuilt.
extern p_AProcess CurrentProcess;
// The target uses 8-byte pointers (a 64-bit process, or in files mode a file
// larger than 4 GiB). Never set in the i386 build.
extern bool Target64Bit;
// MD5 text of the target's executable; empty until first needed and whenever
// the target changes or ends.
extern std::string TargetMd5;
// Executable path of the last target process, kept when it ended (it is
// never replaced by another process of that path: the user picks again).
extern std::string LastTargetPath;

// Files mode: 0 no usable file target, 1 the file box names one file, 2 a folder.
extern std::uint8_t TargetFilesKind;
// Files mode: the file or folder the file box names; the main window sets it
// whenever the box changes.
extern std::string FileTargetPath;

// Target facts of the last search, copied into the table header when results
// are added.
struct TLastSearchInfo {
  std::string GameName;        // display text of the target
  std::string FileName;        // the executable's file name
  std::string ProcessMD5;
  std::string ProcessVersion;
  std::uint8_t Target = 0;     // TSettings.TargetObject at the time
  bool is64bit = false;
  TEmulInfo Emul;              // the emulator of the last search
};
extern TLastSearchInfo TLastSearch;

// Who a target is: a process by its id and start time (a reused id is
// another process) with its executable's path, or a file by its path.
struct TTargetIdentity {
  enum class Kinds : std::uint8_t { None, Process, File } Kind = Kinds::None;
  std::uint32_t Pid = 0;
  std::uint64_t StartTime = 0;
  std::string Path;  // the executable, or the file
  std::string Name;  // what the user knows it by: the program's file name with the pid, the file
  // The program image the process ran when it was chosen: after an exec the
  // same process is another target (what was found or frozen in the old
  // image means nothing in the new one). Parts not known never tell.
  plat::ProcessHandle::ImageMark Image;
  bool Same(const TTargetIdentity& o) const {
    if (Kind != o.Kind) return false;
    return Kind == Kinds::Process ? Pid == o.Pid && StartTime == o.StartTime && !Image.OtherImage(o.Image)
                                  : Path == o.Path;
  }
};
// The target the results of the current step were found in (None before
// any); the scan engine keeps it (scan/results_target.h).
extern TTargetIdentity ResultsTarget;

// Forgets every target fact (tests; a new session).
void ResetTargetState();
