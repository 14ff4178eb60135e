#pragma once
// The Signatures page of the table properties window: the signature grid
// and its commands. The cells live in a TSignatureGrid (table/
// signature_grid.h), where the commands work; the widget only shows them.
#include <QWidget>

#include "table/forms/signature_editor.h"
#include "table/signature_grid.h"

class QAction;
class QMenu;
class QPushButton;
class QTableWidget;

class TSignaturePage : public QWidget, public TSignatureRowsPage {
  Q_OBJECT
 public:
  explicit TSignaturePage(QWidget* parent = nullptr);
  ~TSignaturePage() override;

  QTableWidget* SignatureGrid1 = nullptr;
  QPushButton* AddSignature = nullptr;
  QPushButton* RescanSignatures = nullptr;
  // The grid's popup menu: Edit (Enter), Add (Insert), Delete (Delete).
  QMenu* signaturemenu1 = nullptr;
  QAction* Edit = nullptr;
  QAction* Add = nullptr;
  QAction* Delete = nullptr;

  // What the grid shows.
  TSignatureGrid Cells;

  // For the editor.
  TSignatureGrid& SignatureRows() override { return Cells; }
  void SignatureRowDone(int row) override;
  void ShowPageWindow() override;

  // The table's signature list into the grid, and back (takeAddresses: the
  // found addresses typed in the grid are kept).
  void SignaturesToGrid();
  void GridToSignatures(bool takeAddresses);

  // The editor on a new row, on the selected row; the selected row removed.
  void NewSignature();
  void EditSignature();
  void DeleteSignatureRow();

  void AddSignatureClick() { NewSignature(); }
  void AddClick() { NewSignature(); }
  void EditClick() { EditSignature(); }
  void SignatureGrid1DblClick() { EditSignature(); }
  void DeleteClick() { DeleteSignatureRow(); }
  void RescanSignaturesClick();

  // Shows Cells in the widget (after a change made on Cells).
  void ShowCells();
  // The selected widget row into Cells.SelectionTop.
  void TakeSelection();

  // Column widths from and into the options (a negative width hides the column).
  void ApplyColumnWidths();
  void TakeBackColumnWidths();

 signals:
  // The editor wrote a row: the window keeps its other unsaved edits when
  // it becomes active again.
  void SignatureRowWritten();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Each shown column at the widest of widths[col], its title, its cells'
  // texts and, for the address, the build's widest address; the pattern
  // column takes what room the others leave it for its longest pattern.
  // Rows as high as the font.
  void fitColumns(const int* widths);
  // fitColumns from the widths shown now: after a change of font, size or
  // cells.
  void fitShownColumns();
  bool m_fitQueued = false;
  int m_widthAsked = 0;  // the window's width asked for the columns last
};

// The page whose column widths the options keep (the first one made).
extern TSignaturePage* SignaturePage;
