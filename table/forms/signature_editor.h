#pragma once
// The signature editor: one row of the signature grid of the table
// properties window, edited in a window of its own that stays open beside
// it (not modal). OK writes the row into the grid; the table's list takes it
// only when the properties window is confirmed.
#include <QDialog>
#include <cstdint>

#include "table/signature_grid.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// The rows the editor works on, with the page that shows them (the
// Signatures page; the editor knows it only through this).
class TSignatureRowsPage {
 public:
  virtual TSignatureGrid& SignatureRows() = 0;
  // OK wrote the row: the page shows its rows with that one selected.
  virtual void SignatureRowDone(int row) = 0;
  // Brings the page's window to the front.
  virtual void ShowPageWindow() = 0;

 protected:
  ~TSignatureRowsPage() = default;
};

class TForm34 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm34(QWidget* parent = nullptr);
  ~TForm34() override;

  static constexpr int kHeight = 430;

  QLabel* LName = nullptr;
  QLineEdit* Ename = nullptr;
  QLabel* LHEXSequence = nullptr;
  QLineEdit* EHEXSequence = nullptr;
  QCheckBox* Auto = nullptr;
  QLabel* LSize = nullptr;
  QSpinBox* Size = nullptr;
  QLabel* LOffset = nullptr;
  QLineEdit* offset = nullptr;
  QCheckBox* StaticAddressOnly = nullptr;
  QLabel* LModuleName = nullptr;
  QLineEdit* ModuleName = nullptr;
  QGroupBox* ScanMemoryRegions = nullptr;
  // In mask order (bit 0 first).
  QCheckBox* AreaDataWritable = nullptr;
  QCheckBox* AreaDataReadOnly = nullptr;
  QCheckBox* AreaCodeWritable = nullptr;
  QCheckBox* AreaCodeReadOnly = nullptr;
  QCheckBox* AreaShared = nullptr;
  QCheckBox* AreaSystem = nullptr;
  QCheckBox* AreaGuarded = nullptr;
  QCheckBox* AreaHidden = nullptr;
  // Editing the pattern as machine code is not offered: the box does
  // nothing and the panel with the code and its converter stays hidden.
  QCheckBox* EditAsTheAssemblyCode = nullptr;
  QWidget* Panel2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* ConvertToHex = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;

  // The grid row being edited; 0 = a new row.
  std::uint32_t EditLine = 0;
  // The row's emulator flag, carried from the grid and back.
  bool Emulator = false;
  // The page whose grid the editor works on.
  TSignatureRowsPage* Page = nullptr;

  // Opens the editor on a new row, or on the page's selected row (nothing
  // when none is selected).
  void OpenNew(TSignatureRowsPage* page);
  void OpenEdit(TSignatureRowsPage* page);

  TSignatureEditorFields Fields() const;
  void ShowFields(const TSignatureEditorFields& f);

  void OKClick();
  void CancelClick();
  void FormActivate();
  void StaticAddressOnlyClick();
  void ConvertToHexClick() {}

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QCheckBox* area(int bit) const;
  void showOnce();
};

extern TForm34* Form34;
