#include "core/info_lines.h"

std::uint32_t ScanErrorCount = 0;

namespace {
std::vector<std::string> g_lines;
InfoWindowLinks g_links;
HeadlessInfoWindow g_headless;

void errorsChanged() {
  if (g_links.errorsChanged) g_links.errorsChanged();
}
}  // namespace

void AddScanErrorLine(const std::string& line) {
  g_lines.push_back(line);
  ScanErrorCount += 1;
  errorsChanged();
}

void ClearScanErrorLines() {
  g_lines.clear();
  ScanErrorCount = 0;
  errorsChanged();
}

const std::vector<std::string>& ScanErrorLines() { return g_lines; }

void InstallInfoWindowLinks(InfoWindowLinks links) { g_links = std::move(links); }

void ShowInfoWindow(const std::string& caption, const std::vector<std::string>& lines) {
  if (g_links.show) {
    g_links.show(caption, lines);
    return;
  }
  g_headless.caption = caption;
  g_headless.lines = lines;
  g_headless.shown += 1;
}

HeadlessInfoWindow& HeadlessInfo() { return g_headless; }
