#pragma once
// The chosen target and what the rest of the program knows about it: the open
// process (or, in files mode, the file kind), its identity and the facts of the
// last search. Everything here belongs to the GUI thread; the pointer-search
// workers only read through TargetHandle while the GUI thread waits for them.
#include <cstdint>
#include <functional>
#include <string>

#include "core/emulator_map.h"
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
// Executable path of the last target process, to find it again after it ended.
extern std::string LastTargetPath;

// Files mode: 0 no usable file target, 1 the file box names one file, 2 a folder.
extern std::uint8_t TargetFilesKind;
// Files mode: the file or folder the user chose (set by the form).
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

// What choosing a target needs of other parts of the program (region and
// module lists, the table, timers, emulator maps, the file list of files mode,
// the main window). Each is left empty until its owner installs it; an empty
// link does nothing.
struct TargetSelectionLinks {
  // Builds ScanRegions and MemoryMap of the open target over the whole address
  // range (both freed first; module addressing and static-only off, no module
  // name, system and shared areas included, module lists not rebuilt).
  std::function<void()> BuildTargetRegions;
  // Frees the target's module list and resets its last build time to 0.
  std::function<void()> ForgetTargetModules;
  // Files mode with one file: the file's region list.
  std::function<void()> BuildFileList;
  // The version text of an executable.
  std::function<std::string(const std::string& path)> FileVersionText;
  // The table header's share of a new target (row text, exe name, path).
  std::function<void(const std::string& rowText, const std::string& exeName,
                     const std::string& path)> FillTableHeader;
  // Emulator auto-detection: whether the table uses an emulator, and the
  // detection for the new target by the MD5 text of its executable.
  std::function<bool()> TableUsesEmulator;
  std::function<void(const std::string& md5)> DetectEmulator;
  // Forgets the addresses of the table's signatures.
  std::function<void()> ResetSignatures;
  // The table's address width follows the target; fallBack: no process open.
  std::function<void(bool fallBack)> SwitchTableBitness;
  std::function<void()> RefreshTableValues;
  // The main window: the active form id, the status line after a choice, and
  // whether the process-commands menu pops up by itself.
  std::function<void(int id)> SetActiveForm;
  std::function<void()> ShowTargetChosen;
  std::function<void(bool on)> SetProcessMenuAutoPopup;
  // Text of the main window's file box (files mode).
  std::function<std::string()> FileBoxText;
};
TargetSelectionLinks& TargetLinks();

// Forgets every target fact (tests; a new session).
void ResetTargetState();
