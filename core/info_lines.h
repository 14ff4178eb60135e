#pragma once
// The information window as the Qt-free code fills it. It is the program's
// one text window: the problems of the last pass, the facts of the target
// process, the files of files mode, the problems of a table load.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Problems recorded during the current pass (lines of its error list).
extern std::uint32_t ScanErrorCount;

// Adds one line to the pass's error list and counts it.
void AddScanErrorLine(const std::string& line);
// Start of a pass: the list is emptied and the count is 0.
void ClearScanErrorLines();
// The lines the current or last pass recorded.
const std::vector<std::string>& ScanErrorLines();

struct InfoWindowLinks {
  // The pass's error list changed (a line added, or emptied).
  std::function<void()> errorsChanged;
  // Opens the window modeless with this caption and these lines.
  std::function<void(const std::string& caption, const std::vector<std::string>& lines)> show;
};
// Installed by the GUI at start-up.
void InstallInfoWindowLinks(InfoWindowLinks links);

// The opener's contract: the window's lines are replaced, its caption set,
// and it is shown without waiting. Without a GUI the last call is kept.
void ShowInfoWindow(const std::string& caption, const std::vector<std::string>& lines);

struct HeadlessInfoWindow {
  std::string caption;
  std::vector<std::string> lines;
  unsigned shown = 0;
};
HeadlessInfoWindow& HeadlessInfo();
