#include "scan/scan_ui.h"

#include <climits>
#include <cstdio>

#include "scan/results_grid.h"

namespace {
HeadlessScanUi g_headless;
ScanUi* g_installed = nullptr;
HeadlessResultsGrid g_headlessGrid;
ResultsGrid* g_grid = nullptr;
}  // namespace

void HeadlessScanUi::setGridRow(const ResultGridRow& row) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rows.push_back(row);
}
void HeadlessScanUi::setFoundText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_found.push_back(text);
}
void HeadlessScanUi::setStatusText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_status.push_back(text);
}
void HeadlessScanUi::showTableCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_tableCount;
}
void HeadlessScanUi::showProgress(const TProgressView& view) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_views.push_back(view);
}
void HeadlessScanUi::processEvents() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_turns;
  }
  if (onProcessEvents) onProcessEvents();
}
std::vector<ResultGridRow> HeadlessScanUi::rows() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rows;
}
std::vector<std::string> HeadlessScanUi::foundTexts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_found;
}
std::vector<std::string> HeadlessScanUi::statusTexts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_status;
}
unsigned HeadlessScanUi::tableCountShown() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tableCount;
}
std::vector<TProgressView> HeadlessScanUi::progressViews() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_views;
}
unsigned HeadlessScanUi::eventTurns() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_turns;
}
void HeadlessScanUi::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rows.clear();
  m_found.clear();
  m_status.clear();
  m_tableCount = 0;
  m_views.clear();
  m_turns = 0;
}

ScanUi& CurrentScanUi() { return g_installed ? *g_installed : g_headless; }
void InstallScanUi(ScanUi* ui) { g_installed = ui; }
HeadlessScanUi& HeadlessScan() { return g_headless; }

ResultsGrid& CurrentResultsGrid() { return g_grid ? *g_grid : g_headlessGrid; }
void InstallResultsGrid(ResultsGrid* grid) { g_grid = grid; }
HeadlessResultsGrid& HeadlessGrid() { return g_headlessGrid; }

std::string ResultAddressText(std::uint64_t addr, bool target64) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llX", target64 ? 12 : 8, static_cast<unsigned long long>(addr));
  return buf;
}

void ScaleProgressBar(std::uint64_t max, std::uint64_t pos, int& scaledMax, int& scaledPos) {
  if (pos > max) pos = max;
  unsigned shift = 0;
  while ((max >> shift) > static_cast<std::uint64_t>(INT_MAX)) ++shift;
  scaledMax = static_cast<int>(max >> shift);
  scaledPos = static_cast<int>(pos >> shift);
}
