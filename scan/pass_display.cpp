#include "scan/pass_display.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <vector>

#include "core/fpu.h"
#include "core/info_lines.h"
#include "core/main_timers.h"
#include "core/pass_gate.h"
#include "core/process_commands.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/typed_value.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/target_select.h"
#include "core/target_state.h"
#include "platform/priority.h"
#include "scan/block_scan.h"
#include "scan/progress_text.h"
#include "scan/result_files.h"
#include "scan/results_away.h"
#include "scan/results_grid.h"
#include "scan/scan_buffers.h"
#include "scan/search_state.h"
#include "scan/step_lists.h"

std::uint32_t BarUnit = 1;
namespace {
std::uint64_t g_bytesRead = 0;  // noted by the pass's reads
}  // namespace
std::uint32_t LastPercent = 0;
double ScanFraction = 0;

namespace {

TProgressView g_view;
std::uint32_t (*g_clock)() = nullptr;

// From InitScanCounters (or BeginScanDisplay) to EndScan.
bool g_passOpen = false;
// Claimed by a driver's guard.
bool g_passClaimed = false;
// BeginScanDisplay stopped the target; ShowScanFinished lets it go on.
bool g_targetSuspended = false;
// Bytes the bar has advanced by in this pass.
std::uint64_t g_progressBytes = 0;
// Ticks of the last progress text shown and of the last event turn.
std::uint32_t g_lastShown = 0;
std::uint32_t g_lastTurn = 0;
// Why the last pass was cut short (empty: it was not), and what the pass
// noted of its target while it ran.
std::string g_cutReason;
bool g_targetEnded = false;
bool g_fileShortened = false;
bool g_cutStoresNothing = false;
// Nice values of this program's threads before the pass raised them.
std::map<int, int> g_savedNice;

constexpr std::uint32_t kShowInterval = 100;  // ms between progress texts
constexpr std::uint32_t kTurnInterval = 50;   // ms between event turns

bool processTarget() { return Settings.TargetObject == 0; }

std::string num(std::uint64_t v) { return std::to_string(v); }

// Rounding of the display arithmetic: to nearest, ties to even, whatever
// mode a float kernel left.
std::uint64_t roundCount(double v) {
  RoundNearestScope nearest;
  if (!(v > 0)) return 0;
  return static_cast<std::uint64_t>(std::nearbyint(v));
}

// Text 35 holds a blank on both sides.
std::string secondsWord() { return LanText(35); }

void pushView() { CurrentScanUi().showProgress(g_view); }

void resumeSuspendedTarget() {
  if (!g_targetSuspended) return;
  g_targetSuspended = false;
  ResumeProcess();
}

// The stop button becomes the OK button of an ended pass.
void buttonToOk() {
  g_view.ButtonIsOk = true;
  g_view.ButtonCaption = LanText(208);
}

bool ownProcess(std::uint32_t pid) { return pid == static_cast<std::uint32_t>(::getpid()); }

}  // namespace

const TProgressView& ProgressView() { return g_view; }

std::uint32_t ScanTickCount() {
  if (g_clock) return g_clock();
  // Looked at for every block: the coarse clock reads no timer (a few ms
  // apart is plenty for the progress texts and the event turns), where a
  // fine one costs a pass over a sparse target a large part of its time.
  timespec ts{};
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

void SetScanClock(std::uint32_t (*clock)()) { g_clock = clock; }

void BeginScanDisplay(std::uint64_t TotalBytes, bool NoValues, bool NoRows, bool NoResultList) {
  g_passOpen = true;
  const std::uint32_t pass = g_view.Pass + 1;
  g_view = TProgressView{};
  g_view.Pass = pass;
  g_view.Visible = true;
  g_view.Per = "0%";
  // The results of this pass, and of the steps that follow, are this target's.
  // A pass that writes steps here leaves no results put away to come back
  // over them (every command that starts one drops them first).
  if (!NoResultList) NoteResultsOwner();
  if (NoResultList)
    g_view.Caption = LanText(647);
  else if (StepCount == 0)
    g_view.Caption = LanText(28) + " ( " + LanText(159) + " 1 )";
  else
    g_view.Caption = LanText(29) + " ( " + LanText(159) + " " + num(StepCount + 1u) + " ) ";
  // The bar's scale; small totals carry their unit too.
  auto scale = [](std::uint64_t n) { return FormatByteSize(n) + (n <= 1024 ? "b" : ""); };
  g_view.Label2 = scale(TotalBytes);
  g_view.Label3 = scale(TotalBytes / 2);

  BarUnit = 1;
  if (TotalBytes > 10000000) {
    TotalBytes /= 1024;
    BarUnit = 1024;
  }
  g_view.BarMax = TotalBytes;
  g_view.BarPos = 0;
  g_progressBytes = 0;
  g_view.ButtonCaption = LanText(116);
  g_view.ButtonIsOk = false;
  g_view.LabelFound = "0";
  g_view.LabelTime = "0" + secondsWord();
  g_view.LabelTimeToFinish = "?";
  g_view.ErrorsVisible = false;
  g_view.LFilename.clear();
  g_view.MainForm = false;

  if (!NoResultList) {
    g_view.MainForm = true;
    ResultsGrid& grid = CurrentResultsGrid();
    grid.clearCells();
    if (NoRows) {
      ClearResultsGrid();
    } else {
      grid.setRowCount(Settings.ResultsShown + 1);
      LayoutResultsGrid();
    }
    ScanUi& ui = CurrentScanUi();
    ui.setFoundText("");
    ui.showTableCount();

    const std::uint8_t mode = Settings.SearchMode;
    LastWasDump = mode == 6 || (FirstPass && (mode == 4 || mode == 5));
    KeepNumbers = false;
    if (FirstPass && Settings.TargetObject == 1 && TargetFilesKind == 2) {
      KeepNumbers = true;
      if (!LastWasDump) WriteFolderList(WorkPath(NextStepFiles.Lst));
    } else if (FirstPass && Settings.TargetObject == 0 && Settings.ModuleAddressing) {
      KeepNumbers = true;
      if (!LastWasDump) WriteModuleList(WorkPath(NextStepFiles.Lst));
    }
    KeepValues = !NoValues && ValueWidth > 0;
    // Always: a step shown again (undo, redo) shows each row's own type,
    // which only this file keeps; 2 bytes a result.
    KeepTypes = true;
    KeepOffsets = FirstPass && (mode == 9 || mode == 10 || mode == 11);
    if (processTarget() && Settings.StopProcessDuringSearch && !g_targetSuspended) {
      SuspendProcess();
      g_targetSuspended = true;
    }
  }
  pushView();
  InitScanCounters();
  // Let the window paint before the walk begins.
  CurrentScanUi().processEvents();
}

void AdvanceScanProgress(std::uint64_t bytes) {
  g_progressBytes += bytes;
  const std::uint64_t units = g_progressBytes / BarUnit;
  g_view.BarPos = units < g_view.BarMax ? units : g_view.BarMax;
}

void NoteBytesRead(std::uint64_t bytes) { g_bytesRead += bytes; }

void SetScanProgress(std::uint64_t units) {
  g_view.BarPos = units < g_view.BarMax ? units : g_view.BarMax;
  g_progressBytes = units * BarUnit;
}

void SetProgressFileName(const std::string& name) {
  g_view.LFilename = name;
  pushView();
}

void ShowScanProgress() {
  // A float pass leaves its rounding mode on this thread; the display's
  // arithmetic runs in the default state and the pass gets its mode back.
  struct FpuShield {
    bool on;
    explicit FpuShield(bool o) : on(o) {
      if (on) SaveFpuState();
    }
    ~FpuShield() {
      if (on) RestoreFpuState();
    }
  } shield(SearchPatternTable.FloatPatterns);

  if (g_view.BarMax == 0) return;
  const double pos = static_cast<double>(g_view.BarPos);
  ScanFraction = pos / static_cast<double>(g_view.BarMax);
  const std::uint64_t p = roundCount(ScanFraction * 100);
  if (p <= LastPercent) return;
  const std::uint32_t now = ScanTickCount();
  if (p < 100 && now - g_lastShown < kShowInterval) return;  // shown on a later block
  g_lastShown = now;
  LastPercent = static_cast<std::uint32_t>(p);
  g_view.Per = num(p) + "%";
  g_view.LabelFound = num(FoundCount);

  const std::uint32_t ms = now - PassStartTick;
  const std::uint32_t s = ms / 1000;
  if (s == 0) {
    pushView();
    return;
  }
  // Kb per second over the milliseconds gone, not the whole seconds.
  const double bytes = g_bytesRead > 0 ? static_cast<double>(g_bytesRead) : pos * BarUnit;
  const std::uint64_t k = roundCount(bytes / ms * 1000 / 1024);
  g_view.LabelSpeed = RunningSpeedText(k);
  g_view.LabelTimeToFinish = RemainingTimeText(roundCount(s * (1 - ScanFraction) / ScanFraction));
  g_view.LabelTime = ElapsedTimeText(s);
  pushView();
}

void ProcessScanMessages() {
  const std::uint32_t now = ScanTickCount();
  if (now - g_lastTurn < kTurnInterval) return;
  g_lastTurn = now;
  CurrentScanUi().processEvents();
}

void ScanProgressStep(std::uint64_t bytes) {
  ShowStoredRows();
  AdvanceScanProgress(bytes);
  ShowScanProgress();
  ProcessScanMessages();
}

const std::string& PassCutReason() { return g_cutReason; }
void NotePassTargetEnded() { g_targetEnded = true; }
void NotePassFileShortened() { g_fileShortened = true; }
void SetPassCutStoresNothing() { g_cutStoresNothing = true; }

void ShowPassFailed() {
  g_view.LabelFound = "0";
  g_view.LabelTimeToFinish = "-";
  g_view.LFilename = "Failed: nothing stored";
  pushView();
}

void ShowPassPartlyWritten(std::uint64_t kept, const std::string& why) {
  g_cutReason = why;
  g_view.LabelFound = num(kept);
  g_view.LabelTimeToFinish = "-";
  g_view.LFilename = "Partial results: " + why;
  pushView();
}

std::string PartialPassStatusText() {
  return (FoundCount > 0 ? " Partial results stored: " : " Nothing found before the pass ended: ") + g_cutReason;
}

void ShowScanFinished(std::uint64_t TotalBytes, bool NoResultList) {
  // Whole percents reached, never rounded up to a complete pass.
  const std::uint64_t reached =
      g_view.BarMax == 0 ? 100 : std::min<std::uint64_t>(g_view.BarPos * 100 / g_view.BarMax, 100);
  const bool walkedAll = TotalBytes == 0 || g_progressBytes >= TotalBytes;
  g_cutReason.clear();
  if (g_targetEnded)
    g_cutReason = "the target ended at " + num(reached) + " %";
  else if (ScanStopped && !walkedAll)
    g_cutReason = "stopped at " + num(reached) + " %";
  if (g_fileShortened) g_cutReason += (g_cutReason.empty() ? "" : ", ") + std::string("the target file was shortened");
  // Reads that failed while the target was there: memory left unsearched
  // (a snapshot lists its unreadable pages instead).
  if (!g_targetEnded && FirstPass && !LastWasDump && processTarget() && ReadFailCount > 0 && !NoResultList)
    g_cutReason += (g_cutReason.empty() ? "" : ", ") + num(ReadFailCount) + (ReadFailCount == 1 ? " read" : " reads") +
                   " failed";
  const std::uint32_t t = ScanTickCount() - PassStartTick;
  const bool floats = SearchPatternTable.FloatPatterns;
  if (floats) ResetFpu();
  // A pass broken off walked only part of its bytes; its speed is that of
  // the part.
  if (ScanStopped && g_progressBytes > 0 && g_progressBytes < TotalBytes) TotalBytes = g_progressBytes;
  if (g_bytesRead > 0) TotalBytes = g_bytesRead;
  if (t > 0) g_view.LabelSpeed = FinalSpeedText(roundCount(static_cast<double>(TotalBytes) / t / 1024 * 1000));
  const std::string timeText = FinalTimeText(t);
  g_view.LabelTime = timeText;
  if (g_cutReason.empty()) {
    g_view.BarPos = g_view.BarMax;
    g_view.Per = "100%";
    g_view.LabelTimeToFinish = "0" + secondsWord();
  } else {
    // The bar stays where the pass ended, and the line under it says why.
    g_view.Per = num(reached) + "%";
    g_view.LabelTimeToFinish = "-";
    g_view.LFilename = g_cutStoresNothing ? "Nothing stored, the step before stays: " + g_cutReason
                                          : "Partial results: " + g_cutReason;
  }
  // A cut pass that stores nothing has found nothing the user keeps.
  g_view.LabelFound = g_cutStoresNothing && !g_cutReason.empty() ? "0" : num(FoundCount);
  buttonToOk();

  if (!NoResultList) {
    ShowFoundCount();
    if (FoundCount > 0 && FoundCount <= Settings.ResultsShown) CurrentResultsGrid().setRowCount(FoundCount + 1);
    if (FoundCount == 0) {
      ClearResultsGrid();
      CurrentScanUi().setStatusText(LanText(15));  // the entry holds its blank
      StatusPanelText = 3;
    }
    resumeSuspendedTarget();
  }
  if (processTarget() && ReadFailCount > ReadOkCount)
    AddScanErrorLine("Read Memory Error " + num(ReadFailCount) + " > " + num(ReadOkCount));
  if (ScanErrorCount > 0) {
    g_view.ErrorsVisible = true;
    g_view.ErrorsCaption = LanText(274) + " (" + num(ScanErrorCount) + ")";
  }
  pushView();
  if (floats) ResetFpu();
  EndScan();
}

namespace {

// Text 18, 19 or 20 by the count (the entries hold their leading blank).
const std::string& addressesWord(std::uint64_t n) { return LanText(n == 1 ? 20 : (n >= 2 && n <= 4 ? 19 : 18)); }

}  // namespace

std::string FoundCountText() {
  // Text 17 holds a trailing blank, the count words a leading one.
  return " " + LanText(17) + num(FoundCount) + addressesWord(FoundCount);
}

void ShowFoundCount() {
  if (ResultsAreAway())
    CurrentScanUi().setFoundText(ResultsAwayFoundText(ResultsTarget));
  else
    CurrentScanUi().setFoundText(LastWasDump ? LanText(30) : FoundCountText());
}

void ScaleProgressInResults(std::uint64_t results) {
  g_view.Label2 = num(results) + addressesWord(results);
  g_view.Label3 = num(results / 2);
  pushView();
}

void LayoutResultsGrid() {
  ResultsGrid& grid = CurrentResultsGrid();
  const bool folder =
      Settings.TargetObject == 1 && TargetFilesKind == 2;
  const bool modules = Settings.TargetObject == 0 && Settings.ModuleAddressing;
  if (folder || modules) {
    if (grid.columnWidth(0) == -1) grid.setColumnWidth(0, Settings.ColumnWidths[0]);
    grid.setColumnTitle(0, folder ? CurrentScanUi().fileNameTitle() : LanText(379));
  } else {
    if (grid.columnWidth(0) != -1) Settings.ColumnWidths[0] = grid.columnWidth(0);
    grid.setColumnWidth(0, -1);
  }
  int w = grid.columnWidth(1) + grid.columnWidth(2) + 26;
  if (grid.columnWidth(0) != -1) w += grid.columnWidth(0);
  if (grid.panelWidth() < w) grid.setPanelWidth(w);
  grid.setDefaultRowHeight(Settings.ResultsRowHeight);
  grid.setSelection(0, 1, 3, 1);
  grid.repaint();
}

void ClearResultsGrid() {
  ResultsGrid& grid = CurrentResultsGrid();
  grid.setDefaultRowHeight(-1);
  grid.setSelection(0, -1, 0, -1);
  grid.setRowCount(2);
}

void ForgetSearch() {
  // Results put away for another target go too: a new search replaces them.
  ForgetPutAwayResults();
  DeleteTempFiles(1);
  HideSearch();
}

void HideSearch() {
  StepCount = 0;
  LastWasDump = false;
  FoundCount = 0;
  CurrentResultsGrid().clearCells();
  ClearResultsGrid();
  ShowFoundCount();
}

void SetProcessPriority(std::uint32_t ProcessId, std::uint32_t PriorityClass) {
  const int pid = static_cast<int>(ProcessId);
  if (ownProcess(ProcessId) && PriorityClass == plat::kNormalPriorityClass) {
    // Back to what the threads had before the pass.
    for (const auto& [tid, nice] : g_savedNice) {
      int current;
      if (plat::ThreadNice(tid, current) && current != nice) plat::SetThreadNice(tid, current, nice);
    }
    g_savedNice.clear();
    return;
  }
  int wanted;
  if (!plat::NiceOfPriorityClass(PriorityClass, wanted)) return;
  const int lowest = plat::LowestPermittedNice();
  for (int tid : plat::ThreadIds(pid)) {
    int current;
    if (!plat::ThreadNice(tid, current) || current == wanted) continue;
    if (ownProcess(ProcessId)) {
      // A thread slowed down below its value could not be set back
      // without the right to raise priorities: leave it.
      if (wanted > current && lowest > current) continue;
      g_savedNice.emplace(tid, current);
    }
    plat::SetThreadNice(tid, current, wanted);
  }
}

void SetScanPriority() {
  if (Settings.PriorityClass != plat::kNormalPriorityClass)
    SetProcessPriority(static_cast<std::uint32_t>(::getpid()), Settings.PriorityClass);
}

void ResetScanPriority() {
  // Also when the class was changed during the pass: what was raised goes back.
  if (Settings.PriorityClass != plat::kNormalPriorityClass || !g_savedNice.empty())
    SetProcessPriority(static_cast<std::uint32_t>(::getpid()), plat::kNormalPriorityClass);
}

void ReportInvalidValue(const std::string& Caption, const std::string& Box, std::string_view Text) {
  ShowMessageForm(Caption, Box.empty() ? LanText(26) : SearchValueRefusal(Box, std::string(Text)), false);
}
void ReportNoValueType(const std::string& Caption) { ShowMessageForm(Caption, LanText(37), false); }
void ReportNoOldValues() { ShowMessageForm(LanText(24), LanText(34), false); }
void ReportNoTypes() { ReportNoValueType(LanText(24)); }
void ReportStoredSizeTooSmall(std::uint16_t Width) {
  ShowMessageForm(LanText(24), LanText(38) + num(Width) + LanText(Width == 1 ? 31 : 32), false);
}

void InitScanCounters() {
  g_passOpen = true;
  SieveWindowSize = ScanAreaSize;
  ResetStoredResults();  // LastStoredAddr, LastStoredNum, FoundCount
  ReadOkCount = 0;
  ReadFailCount = 0;
  g_bytesRead = 0;
  OffsetLevels = 1;
  OffsetWidth = 4;
  LastPercent = 0;
  ScanFraction = 0;
  ScanStopped = false;
  g_targetEnded = g_fileShortened = g_cutStoresNothing = false;
  g_cutReason.clear();
  ClearScanErrorLines();
  // The block walk's state: every driver starts from the same place.
  ResetBlockScanState(Settings.AddressType);
  const std::uint32_t now = ScanTickCount();
  g_lastShown = now - kShowInterval;
  g_lastTurn = now;
  PauseTimers();
  SetScanPriority();
}

void EndScan() {
  g_passOpen = false;
  CloseTargetFile();
  ScanStopped = true;
  ResumeTimers();
  ResetScanPriority();
}

bool PassRunning() { return g_passClaimed || g_passOpen; }

TScanPassGuard::TScanPassGuard() : m_claimed(!PassRunning()) {
  if (!m_claimed) return;
  g_passClaimed = true;
  SetPassGateRunning(true);
}

TScanPassGuard::~TScanPassGuard() {
  if (!m_claimed) return;
  g_passClaimed = false;
  SetPassGateRunning(false);
  if (!g_passOpen && !g_targetSuspended) return;
  // The driver left before the end display: end the pass in order.
  try {
    resumeSuspendedTarget();
    if (g_passOpen) {
      ResetFpu();
      buttonToOk();
      pushView();
      EndScan();
    }
  } catch (...) {
    // An error is already on its way out; the state above is restored as
    // far as it went.
    g_passOpen = false;
    ScanStopped = true;
  }
}
