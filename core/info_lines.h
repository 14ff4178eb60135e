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

// The opener's contract: the window's lines are replaced, its caption set,
// and it is shown without waiting (through the pass view, core/pass_view.h).
void ShowInfoWindow(const std::string& caption, const std::vector<std::string>& lines);
