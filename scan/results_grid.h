#pragma once
// The main window's result grid (column 0 module or file name, 1 address,
// 2 type text; row 0 the titles) and the panel that holds it, as the pass
// display lays them out. The main window installs its grid; without one a
// headless grid keeps the state (tests, command-line use).
#include <cstdint>
#include <map>
#include <string>

// The three cells of a result row.
struct ResultRowTexts {
  std::string Name, Address, Type;
};

// Rows of a step's files, read and formatted when the grid asks for them.
class ResultRowSource {
 public:
  virtual ~ResultRowSource() = default;
  virtual std::uint64_t rowCount() const = 0;
  // Row i (0-based, the grid's row i + 1); false when it cannot be read.
  virtual bool rowTexts(std::uint64_t i, ResultRowTexts& out) = 0;
  // No grid shows these rows any more: the files may go (a sieve that does
  // not keep the step deletes them, and an open file would hold its space).
  virtual void release() {}
};

class ResultsGrid {
 public:
  virtual ~ResultsGrid() = default;
  // Empties columns 0, 1 and 2 of every row below the title row.
  virtual void clearCells() = 0;
  virtual std::uint32_t rowCount() const = 0;
  virtual void setRowCount(std::uint32_t rows) = 0;
  // Width of a column in pixels; -1 is a hidden column.
  virtual int columnWidth(int col) const = 0;
  virtual void setColumnWidth(int col, int width) = 0;
  virtual void setColumnTitle(int col, const std::string& title) = 0;
  // -1: the grid's own default.
  virtual void setDefaultRowHeight(int height) = 0;
  // Cells left..right of rows top..bottom; top -1 selects nothing.
  virtual void setSelection(int left, int top, int right, int bottom) = 0;
  // The panel around the grid.
  virtual int panelWidth() const = 0;
  virtual void setPanelWidth(int width) = 0;
  virtual void repaint() {}
  // The rows below the title row now come from source (a shown step, kept
  // alive by its owner until the next call); nullptr: from the rows a pass
  // hands over (PassView::setGridRow).
  virtual void showRows(ResultRowSource* source) { (void)source; }
  // The texts of grid row `row` (1-based) as the grid shows them; empty for
  // the title row, a row beyond the last, and a row not filled yet.
  virtual ResultRowTexts rowTexts(std::uint32_t row) {
    (void)row;
    return {};
  }
  // Grid row `row` (1-based) shows texts from now on (a command reordered
  // the shown rows), until the rows are cleared or others are shown.
  virtual void setRowTexts(std::uint32_t row, const ResultRowTexts& texts) {
    (void)row;
    (void)texts;
  }
  // The selected grid rows (1-based) top..bottom: the selection is one range
  // of rows; without a selection the current row alone. False when there is
  // neither.
  virtual bool selectedRows(std::uint32_t& top, std::uint32_t& bottom) const {
    (void)top;
    (void)bottom;
    return false;
  }
};

class HeadlessResultsGrid : public ResultsGrid {
 public:
  void clearCells() override {
    ++cellsCleared;
    if (source) source->release();
    source = nullptr;
    rewritten.clear();
  }
  std::uint32_t rowCount() const override { return rows; }
  void setRowCount(std::uint32_t n) override { rows = n; }
  int columnWidth(int col) const override { return col >= 0 && col < 3 ? widths[col] : -1; }
  void setColumnWidth(int col, int width) override {
    if (col >= 0 && col < 3) widths[col] = width;
  }
  void setColumnTitle(int col, const std::string& title) override {
    if (col >= 0 && col < 3) titles[col] = title;
  }
  void setDefaultRowHeight(int height) override { rowHeight = height; }
  void setSelection(int left, int top, int right, int bottom) override {
    selection[0] = left;
    selection[1] = top;
    selection[2] = right;
    selection[3] = bottom;
  }
  int panelWidth() const override { return panel; }
  void setPanelWidth(int width) override { panel = width; }
  void showRows(ResultRowSource* s) override {
    if (source && source != s) source->release();
    source = s;
    rewritten.clear();
  }
  // A shown step's rows; a pass's rows go to the pass view, not here.
  ResultRowTexts rowTexts(std::uint32_t row) override {
    if (row == 0 || row >= rows) return {};
    if (const auto it = rewritten.find(row); it != rewritten.end()) return it->second;
    ResultRowTexts t;
    if (!source || row - 1 >= source->rowCount() || !source->rowTexts(row - 1, t)) return {};
    return t;
  }
  void setRowTexts(std::uint32_t row, const ResultRowTexts& texts) override {
    if (row > 0 && row < rows) rewritten[row] = texts;
  }
  bool selectedRows(std::uint32_t& top, std::uint32_t& bottom) const override {
    if (selection[1] < 1 || selection[3] < selection[1]) return false;
    top = static_cast<std::uint32_t>(selection[1]);
    bottom = static_cast<std::uint32_t>(selection[3]);
    return true;
  }

  unsigned cellsCleared = 0;
  std::uint32_t rows = 2;
  int widths[3] = {-1, 120, 120};
  std::string titles[3];
  int rowHeight = -1;
  int selection[4] = {0, -1, 0, -1};
  int panel = 0;
  ResultRowSource* source = nullptr;
  std::map<std::uint32_t, ResultRowTexts> rewritten;  // by grid row
};

ResultsGrid& CurrentResultsGrid();
// Installs grid (nullptr: back to the headless one) and returns the one it
// replaced. The caller keeps it alive.
ResultsGrid* InstallResultsGrid(ResultsGrid* grid);
HeadlessResultsGrid& HeadlessGrid();
