/*
 * Holds the error list and its public count, changes both together and hands the pass view the
 * whole list each time.
 */
#include "core/info_lines.h"

#include "core/pass_view.h"

std::uint32_t ScanErrorCount = 0;

namespace {
std::vector<std::string> g_lines;

void errorsChanged() { CurrentPassView().errorsChanged(g_lines); }
}  // namespace

void AddScanErrorLine(const std::string& line) {
  g_lines.push_back(line);
  ScanErrorCount += 1;
  // Comes last, so the view finds the count already matching the list.
  errorsChanged();
}

void ClearScanErrorLines() {
  g_lines.clear();
  ScanErrorCount = 0;
  errorsChanged();
}

const std::vector<std::string>& ScanErrorLines() { return g_lines; }

void ShowInfoWindow(const std::string& caption, const std::vector<std::string>& lines) {
  CurrentPassView().showInfoWindow(caption, lines);
}
