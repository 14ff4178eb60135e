#pragma once
// The main window's result grid as a Qt model and view. The model never
// holds a step's rows: a shown step is read and formatted row by row when
// the view asks (ResultRowSource), and while a pass runs it keeps only the
// rows the pass hands over, which are the first Settings.ResultsShown at
// most. A row is formatted when it is drawn, in the language loaded at that
// moment, so a language change only needs the view repainted.
#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/pass_view.h"
#include "scan/results_grid.h"

class QTableView;

class TResultsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TResultsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                     int role = Qt::EditRole) override;

  // The grid's rows, the title row included (at least 2: one empty row).
  std::uint32_t gridRows() const { return m_gridRows; }
  void setGridRows(std::uint32_t rows);
  // Empties every row: the rows handed over so far go, and a shown step too.
  void clearCells();
  // Rows from source from now on (nullptr: the handed rows).
  void showRows(ResultRowSource* source);
  ResultRowSource* source() const { return m_source; }
  // One row a pass stored; count: the values per pattern of the pass,
  // structure: the structure's name for the structure form.
  void handRow(const ResultGridRow& row, std::uint64_t count, const std::string& structure, bool target64);
  // Every cell again (a new language).
  void refresh();
  // The texts of grid row `row` (1-based), as the view shows them.
  ResultRowTexts rowTexts(std::uint32_t row) const;
  // Row `row` shows texts instead, until the rows are cleared or replaced.
  void setRowTexts(std::uint32_t row, const ResultRowTexts& texts);

 private:
  // Row i (grid row - 1) changed; the view hears of it at the next turn of the event loop.
  void markChanged(std::uint32_t i);
  void flushChanged();

  std::uint32_t m_gridRows = 2;
  ResultRowSource* m_source = nullptr;
  // By grid row - 1; Row 0 is a row not handed over yet. What is the same
  // for every row of a pass is kept once.
  std::vector<ResultGridRow> m_handed;
  // Rows a command rewrote (the pointer sort, which rewrites every row), by
  // grid row - 1; they win over the handed rows and the shown step.
  std::vector<std::optional<ResultRowTexts>> m_rewritten;
  void dropRewritten();
  std::uint64_t m_passCount = 1;
  std::string m_passStructure;
  bool m_passTarget64 = true;
  QString m_titles[3];
  // The view asks for each cell in turn: the last row formatted is kept.
  mutable std::uint64_t m_cachedRow = UINT64_MAX;
  mutable ResultRowTexts m_cached;
  // Handed rows not yet announced to the view (announced once per turn of
  // the event loop, not once per row).
  std::uint32_t m_dirtyFirst = UINT32_MAX, m_dirtyLast = 0;
  bool m_flushQueued = false;
};

// The grid as the pass display and the step history drive it: the model
// above and its view. Rows a pass hands over on another thread are queued
// to the view's thread.
class QtResultsGrid : public QObject, public ResultsGrid {
  Q_OBJECT
 public:
  // The view gets the model; panel: the width of the panel around the grid.
  QtResultsGrid(QTableView* view, std::function<int()> panelWidth, std::function<void(int)> setPanelWidth);
  ~QtResultsGrid() override;

  TResultsModel* model() const { return m_model; }
  QTableView* view() const { return m_view; }

  void clearCells() override;
  std::uint32_t rowCount() const override;
  void setRowCount(std::uint32_t rows) override;
  int columnWidth(int col) const override;
  void setColumnWidth(int col, int width) override;
  void setColumnTitle(int col, const std::string& title) override;
  void setDefaultRowHeight(int height) override;
  void setSelection(int left, int top, int right, int bottom) override;
  int panelWidth() const override;
  void setPanelWidth(int width) override;
  void repaint() override;
  void showRows(ResultRowSource* source) override;
  ResultRowTexts rowTexts(std::uint32_t row) override;
  void setRowTexts(std::uint32_t row, const ResultRowTexts& texts) override;
  bool selectedRows(std::uint32_t& top, std::uint32_t& bottom) const override;

  // The pass view's rows (any thread).
  void handRow(const ResultGridRow& row);

  // The height of a row when nothing else set it.
  static constexpr int kDefaultRowHeight = 16;
  // The rows from the top whose type texts the type column is widened to
  // show whole (a pointer chain's text is longer than any type's name).
  static constexpr int kTypeFitRows = 100;
  // Widens the type column (and the panel with it) to those rows' texts.
  void fitTypeColumn();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTableView* m_view;  // owns this grid object
  TResultsModel* m_model;
  std::function<int()> m_panelWidth;
  std::function<void(int)> m_setPanelWidth;
};

// Formats a row a pass handed over as the grid shows it.
ResultRowTexts HandedRowTexts(const ResultGridRow& row, std::uint64_t count, const std::string& structure,
                              bool target64);
