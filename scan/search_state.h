#pragma once
// The state of a search run that every pass shares: the step counter, the
// pass flags, the keep flags of the next step's files and the counters.
// Owned by the scan engine; the GUI thread writes it between passes, and
// during a pass only the one thread that stores results touches the
// storing fields.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/info_lines.h"  // ScanErrorCount
#include "core/pass_gate.h"  // LastWasDump

// Number of the current step; its files are the current ones.
extern std::uint16_t StepCount;
// The pass about to run is a first pass.
extern bool FirstPass;
// The search dialog opened a child window (the type selector): when it is
// shown again it keeps the user's entries instead of refilling them.
extern bool ReturnToSearchDialog;
// The HEX sequence a table's structure command set as the search's value
// (the structure's bytes): a HEX search of exactly this text shows its
// results as that structure (Settings.StructureName), not as bytes.
extern std::string StructureSequence;
// No pass runs, or the user asked to stop (read by drivers after each block).
extern std::atomic<bool> ScanStopped;
// Results stored in this pass, or held by the step shown.
extern std::uint32_t FoundCount;
// Record size of the values file (0..10).
extern std::uint16_t ValueWidth;
// Which files of the next step the pass writes.
extern bool KeepNumbers;
extern bool KeepValues;
extern bool KeepTypes;
extern bool KeepOffsets;
// Layout of the pointer-chain records: offsets per record, bytes per value (0, 2, 4).
extern std::uint16_t OffsetLevels;
extern std::uint16_t OffsetWidth;
// The last stored result, for the ordering rule.
extern std::uint64_t LastStoredAddr;
extern std::uint32_t LastStoredNum;
// Tick count (ms) at the start of the walk of a first pass.
extern std::uint32_t PassStartTick;
// Block reads of the pass that succeeded and failed (raised by several workers).
extern std::atomic<std::uint32_t> ReadOkCount;
extern std::atomic<std::uint32_t> ReadFailCount;
// What panel 0 of the second status bar shows: 1 table count, 2 text 14,
// 3 text 15, 4 text 12, 5 text 13, 6 text 371 (the chosen process ended).
extern std::uint8_t StatusPanelText;
// Bytes of the memory window a sieve reads at a time.
extern std::uint32_t SieveWindowSize;

// What every hit of a pointer first pass (search kinds 9, 10, 11) is stored
// and shown with: the type of the value the pointers lead to, and that value
// as read once at the start of the pass.
extern std::uint8_t PointerPassType;
extern std::uint8_t PointerPassEncoding;
extern std::uint64_t PointerPassSize;
extern std::uint16_t PointerPassWidth;
inline constexpr std::uint32_t kPointerPassValueBytes = 512;
extern std::uint8_t PointerPassValue[kPointerPassValueBytes];

// Resets the storing state of a pass: the ordering rule starts afresh and
// FoundCount is 0 (part of the start of every pass).
void ResetStoredResults();
