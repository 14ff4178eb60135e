#pragma once
// The structure window: a structure's elements in a grid, edited through
// the element editor (edit mode), or the values of a several-values search
// typed into the grid (value mode). Modeless; its state and commands are
// views/structure_window_logic.h, this form shows them and forwards events.
#include <QDialog>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class StructureWindowView;

class TForm25 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm25(QWidget* parent = nullptr);
  ~TForm25() override;

  QLabel* LStructure = nullptr;
  QLineEdit* StructureName = nullptr;
  QTableWidget* grid1 = nullptr;
  QPushButton* GButton = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
  QLabel* SizeLabel = nullptr;
  QMenu* TePopupMenu1 = nullptr;
  QAction *edit1 = nullptr, *add1 = nullptr, *copy1 = nullptr, *delete1 = nullptr, *MoveUP = nullptr,
          *MoveDOWN = nullptr;

  // Whether the developer mode is on (the G button); set by the shell.
  static std::function<bool()> IsDeveloperMode;

  // The grid shows the window state again.
  void Refresh();
  // Start-up: the name column's width from the settings.
  void ApplyNameColumnWidth();
  // The grid's column widths, -1 for a hidden column.
  std::array<int, 3> ColumnWidths() const;
  void EditValueCell(int row);

  void OKClick();
  void CancelClick();
  void GButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void takeCell(int row, int column);
  void commitOpenEditor();
  std::unique_ptr<StructureWindowView> m_view;
  bool m_filling = false;
  bool m_inClose = false;
};

extern TForm25* Form25;
