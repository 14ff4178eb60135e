#pragma once
// The display of a pass: the progress window from the start of a pass to its
// end, the found count and the layout of the result grid, the error reports
// of the search input, the program's priority and the main window's timers
// while a pass runs. Every driver runs
//
//   TScanPassGuard pass;             // refuses a second pass, mends an abort
//   if (!pass.Claimed()) return;
//   ... BeginScanDisplay(...); PassStartTick = ScanTickCount(); ...
//   per block: ScanProgressStep(bytes); if (ScanStopped) break;
//   ShowScanFinished(...);           // ends with EndScan
//
// on the GUI thread. The window itself is reached through ScanUi and the grid
// through ResultsGrid (headless without a GUI).
#include <cstdint>
#include <string>
#include <string_view>

#include "scan/scan_ui.h"

// Bytes per unit of the progress bar in the running pass: 1, or 1024 above
// 10,000,000 bytes.
extern std::uint32_t BarUnit;
// The percentage shown last.
extern std::uint32_t LastPercent;
// The share of the bar done at the last ShowScanProgress.
extern double ScanFraction;

// The progress window's state as the display keeps it.
const TProgressView& ProgressView();

// Milliseconds of a steady clock (the pass's tick count; wraps after 49 days).
std::uint32_t ScanTickCount();
// Replaces the clock (tests); nullptr restores the steady clock.
void SetScanClock(std::uint32_t (*clock)());

// Opens the display of a pass and decides which result files it writes.
// TotalBytes: the bytes the pass walks. NoValues: keep no values. NoRows: no
// grid rows. NoResultList: a pass without a result list (signature rescan).
void BeginScanDisplay(std::uint64_t TotalBytes, bool NoValues, bool NoRows, bool NoResultList);
// The bar of a pass that walks stored results (a sieve) measures them, not
// the target's bytes: its scale names the results, all and half of them.
void ScaleProgressInResults(std::uint64_t results);
// The bar advances by bytes (divided by BarUnit).
void AdvanceScanProgress(std::uint64_t bytes);
// Bytes read from the target in the running pass. Once a pass notes any, the
// speeds shown are those of the bytes read; else of the bar's progress. A
// sieve's bar counts its entries, which say little of the memory it reads.
void NoteBytesRead(std::uint64_t bytes);
// Sets the bar's position in bar units (for passes that count otherwise).
void SetScanProgress(std::uint64_t units);
// Percentage, found count, speed and times, when the whole percent has grown
// (at most about ten times a second).
void ShowScanProgress();
// Lets the window handle its input (the Break button), about 20 times a
// second at most.
void ProcessScanMessages();
// What a driver does after every block: AdvanceScanProgress, ShowScanProgress,
// ProcessScanMessages.
void ScanProgressStep(std::uint64_t bytes);
// The current file of a folder target, under the bar.
void SetProgressFileName(const std::string& name);
// The totals, the error list; ends the pass (EndScan).
void ShowScanFinished(std::uint64_t TotalBytes, bool NoResultList);

// Why the pass that ended last did not walk everything it was to walk:
// "stopped at 37 %" (the user's Break), "the target ended at 37 %", "the
// target file was shortened", "12 reads failed" (first passes of a process
// target). Empty for a complete pass. ShowScanFinished sets it and then
// shows the percentage reached instead of "100%" and the reason in the
// line under the bar (LFilename); the driver says in the status line what
// became of the results.
const std::string& PassCutReason();
// The pass's reads found the target gone, or its file shortened.
void NotePassTargetEnded();
void NotePassFileShortened();
// A cut pass stores nothing (sieves, snapshots: the step before stays);
// else what it found is kept as a partial result. Reset by each pass.
void SetPassCutStoresNothing();
// The status line after a pass that was cut: " Partial results stored: " or
// " Nothing found before the pass ended: " with the reason (first passes).
std::string PartialPassStatusText();

// The pass failed (its files could not be written): the progress window
// says so and shows no results found.
void ShowPassFailed();
// Its files could be written only in part: the first `kept` results are
// kept as a partial result, and the window, PassCutReason and
// PartialPassStatusText say why.
void ShowPassPartlyWritten(std::uint64_t kept, const std::string& why);
// The status line after a failed pass.
inline constexpr const char* kPassFailedStatusText = " Nothing stored: the pass failed";

// " " + text 17 + " " + FoundCount + " " + the plural word (texts 18..20).
std::string FoundCountText();
// FoundCountText into panel 0 of the first status bar; a memory snapshot as
// the current step (LastWasDump) holds no addresses: text 30 says what it is.
void ShowFoundCount();
// Column 0 shown for module or file names when the pass keeps them, the
// panel wide enough, the row height from the settings, row 1 selected.
void LayoutResultsGrid();
// Title row and one empty row, no selection.
void ClearResultsGrid();
// Drops the search shown: its files go from the work folder ("memtemp.*";
// a new search replaces it, or its folder went with them), and the step,
// the count and the grid start empty, so that they agree.
void ForgetSearch();
// Shows no search (the step, the count and the grid empty) and keeps its
// files: results put away while another target is chosen
// (scan/results_target.h).
void HideSearch();

// The priority of a process while it scans (Windows class values, kept in
// Settings.PriorityClass). For this program the first change keeps the
// threads' own values and the normal class (0x20) puts them back. Failures
// are ignored; no real-time scheduling is used.
void SetProcessPriority(std::uint32_t ProcessId, std::uint32_t PriorityClass);
void SetScanPriority();
void ResetScanPriority();

// Messages about unusable search input (through ShowMessageForm).
// A value the pass cannot use: the box's name and the text, and what the box
// takes (core/typed_value.h); with no box, the plain text 26.
void ReportInvalidValue(const std::string& Caption, const std::string& Box = {}, std::string_view Text = {});
// No type chosen for the search can hold the value the pass stores with its
// hits (a pointer pass's "1"): text 37.
void ReportNoValueType(const std::string& Caption);
void ReportNoOldValues();
void ReportNoTypes();
void ReportStoredSizeTooSmall(std::uint16_t Width);

// The start of a pass: counters, flags, the error list and the block walk's
// state reset (one call, so no driver can forget one), the timers paused and
// the priority raised. A later subsystem adds its own per-pass resets here.
void InitScanCounters();
// The end of a pass: the target file closed, ScanStopped set, the timers
// resumed and the priority put back.
void EndScan();
// A pass is claimed or open.
bool PassRunning();

// Claims the pass for a driver: only one pass runs at a time (the window
// handles input during a pass). When the driver leaves before EndScan (an
// input/output error, any exception), the destructor ends the pass in order:
// the target resumed, the window's button turned to OK, the timers resumed
// and the priority put back.
class TScanPassGuard {
 public:
  TScanPassGuard();
  ~TScanPassGuard();
  TScanPassGuard(const TScanPassGuard&) = delete;
  TScanPassGuard& operator=(const TScanPassGuard&) = delete;
  bool Claimed() const { return m_claimed; }

 private:
  bool m_claimed;
};
