#pragma once
// What the scan engine shows while it stores results: the first rows of the
// result grid, the found count and the status panel. The pass display
// installs the window's implementation; without one a headless recorder
// keeps the calls (tests, command-line use).
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/value_types.h"

// One row of the result grid as the engine fills it. The display makes
// column 1 with ResultAddressText and column 2 (the type text) from these
// fields.
struct ResultGridRow {
  std::uint32_t Row = 0;          // 1-based
  bool ShowName = false;          // column 0 is used (module numbers kept)
  std::string Name;               // column 0: module or file name
  std::uint64_t Addr = 0;         // column 1
  enum class TypeForm : std::uint8_t { Plain, Pointer, Structure } Form = TypeForm::Plain;
  std::uint8_t IDtype = 0;
  std::uint8_t Encoding = 0;
  std::uint64_t Size = 0;
  std::uint16_t Level = 0;        // pointer form: chain level
  tOffset Offsets = {};           // pointer form: the chain's offsets
};

class ScanUi {
 public:
  virtual ~ScanUi() = default;
  // Fills one grid row. May be called on a worker thread that holds the drain
  // lock (one thread at a time); a window implementation must hand the row to
  // the GUI thread.
  virtual void setGridRow(const ResultGridRow& row) = 0;
  // The found count in panel 0 of the first status bar.
  virtual void showFoundCount(std::uint32_t count) { (void)count; }
  // Panel 0 of the second status bar; StatusPanelText says which text it is.
  virtual void setStatusText(const std::string& text) { (void)text; }
};

// Records every call; thread-safe.
class HeadlessScanUi : public ScanUi {
 public:
  void setGridRow(const ResultGridRow& row) override;
  void showFoundCount(std::uint32_t count) override;
  void setStatusText(const std::string& text) override;

  std::vector<ResultGridRow> rows() const;
  std::vector<std::uint32_t> foundCounts() const;
  std::vector<std::string> statusTexts() const;
  void clear();

 private:
  mutable std::mutex m_mutex;
  std::vector<ResultGridRow> m_rows;
  std::vector<std::uint32_t> m_counts;
  std::vector<std::string> m_status;
};

// The installed implementation, or the headless one.
ScanUi& CurrentScanUi();
// Installs ui (nullptr: back to headless). The caller keeps it alive.
void InstallScanUi(ScanUi* ui);
// The headless recorder that serves when nothing is installed.
HeadlessScanUi& HeadlessScan();

// Text of a result address in the grid: upper-case hexadecimal, 12 digits
// for a 64-bit target, else 8 (more when the value needs them).
std::string ResultAddressText(std::uint64_t addr, bool target64);
