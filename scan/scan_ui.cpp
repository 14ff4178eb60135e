#include "scan/scan_ui.h"

#include <cstdio>

namespace {
HeadlessScanUi g_headless;
ScanUi* g_installed = nullptr;
}  // namespace

void HeadlessScanUi::setGridRow(const ResultGridRow& row) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rows.push_back(row);
}
void HeadlessScanUi::showFoundCount(std::uint32_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_counts.push_back(count);
}
void HeadlessScanUi::setStatusText(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_status.push_back(text);
}
std::vector<ResultGridRow> HeadlessScanUi::rows() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_rows;
}
std::vector<std::uint32_t> HeadlessScanUi::foundCounts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_counts;
}
std::vector<std::string> HeadlessScanUi::statusTexts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_status;
}
void HeadlessScanUi::clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_rows.clear();
  m_counts.clear();
  m_status.clear();
}

ScanUi& CurrentScanUi() { return g_installed ? *g_installed : g_headless; }
void InstallScanUi(ScanUi* ui) { g_installed = ui; }
HeadlessScanUi& HeadlessScan() { return g_headless; }

std::string ResultAddressText(std::uint64_t addr, bool target64) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llX", target64 ? 12 : 8, static_cast<unsigned long long>(addr));
  return buf;
}
