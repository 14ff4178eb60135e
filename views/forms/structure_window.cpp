/*
 * Shows the structure logic's state in a grid dialog and turns the user's actions into calls to
 * that logic. Data goes out through Refresh, from the shared StructureWindow state into the
 * widgets, and comes back through takeCell and the other signal handlers; the logic drives the
 * form through the installed QtStructureView. While Refresh fills the grid, m_filling keeps its
 * own changes from being taken for the user's. OK, Cancel and closing first commit an open cell
 * editor, so that the state holds the last typed text when the logic runs.
 */
#include "views/forms/structure_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/active_form.h"
#include "core/services.h"
#include "core/settings.h"
#include "views/forms/element_editor.h"
#include "views/forms/progress_window.h"
#include "views/forms/window_place.h"
#include "views/forms/search_dialog.h"
#include "views/structure_window_logic.h"
#include "views/forms/qt_text.h"
#include "views/forms/stored_color.h"

TForm25* Form25 = nullptr;
std::function<bool()> TForm25::IsDeveloperMode;

namespace {

using qt_text::q;
using qt_text::s;

// Rows of 16 pixels clip the default font here; the height that holds it.
constexpr int kRowHeight = 20;

// What the logic asks of the window.
class QtStructureView : public StructureWindowView {
 public:
  explicit QtStructureView(TForm25* form) : m_form(form) {}
  // Filled before it is shown, so the first paint already has the current state; size and place
  // follow in showEvent.
  void show() override {
    Shown = true;
    m_form->Refresh();
    m_form->show();
    m_form->raise();
    m_form->activateWindow();
  }
  // The flag drops first because close() runs closeEvent, which calls StructureFormClose; that
  // code then runs with Shown already false.
  void close() override {
    Shown = false;
    m_form->close();
  }
  void refresh() override { m_form->Refresh(); }
  void editValueCell(int row) override { m_form->EditValueCell(row); }
  void focusOK() override { m_form->OK->setFocus(); }
  void showSearchDialog() override {
    SearchDialogShown = true;
    if (!Form3) return;
    Form3->show();
    Form3->raise();
    Form3->activateWindow();
  }
  void closeSearchDialog() override {
    SearchDialogShown = false;
    if (Form3) Form3->close();
  }
  // Asks the widget itself and not the flag set by the two calls above, so a dialog hidden in some
  // other way counts as closed.
  bool searchDialogOpen() override { return Form3 && Form3->isVisible(); }
  void showElementEditor() override {
    EditorShown = true;
    if (Form26) Form26->Open(m_form);
  }
  void closeElementEditor() override {
    EditorShown = false;
    if (Form26) Form26->Closed();
  }

 private:
  TForm25* m_form;
};

// Enter and Escape in a value cell close its editor and go one row down;
// past the last row the OK button gets the focus.
class ValueCellDelegate : public QStyledItemDelegate {
 public:
  // The form is the parent because a view does not take ownership of its delegate.
  ValueCellDelegate(TForm25* form) : QStyledItemDelegate(form), m_form(form) {}

 protected:
  // Qt installs the delegate as event filter on each editor it opens, so keys typed in a cell
  // arrive here first. With three rows, Enter in grid row 0 moves to row 1 and sets CurrentRow to
  // 2; in row 2 the next row would be 3, which does not exist, so OK gets the focus.
  bool eventFilter(QObject* editor, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && StructureWindow.StructureValueMode) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        auto* widget = static_cast<QWidget*>(editor);
        // The commit must come before the close, while the editor still holds its text. Escape
        // skips it, so the cell keeps its old value.
        if (key != Qt::Key_Escape) emit commitData(widget);
        emit closeEditor(widget, NoHint);
        QTableWidget* grid = m_form->grid1;
        const int next = grid->currentRow() + 1;
        if (next < grid->rowCount()) {
          grid->setCurrentCell(next, grid->currentColumn());
          StructureWindow.CurrentRow = next + 1;
        } else {
          m_form->OK->setFocus();
        }
        // Consumed here, so Enter cannot go on to press the default button and Escape cannot close
        // the dialog.
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(editor, event);
  }

 private:
  TForm25* m_form;
};

}  // namespace

TForm25::TForm25(QWidget* parent) : QDialog(parent) {
  Form25 = this;
  setObjectName("Form25");
  setWindowTitle("Structure");
  setModal(false);
  // The widgets must exist before the view is installed, since a refresh through the view touches
  // them at once.
  build();
  m_view = std::make_unique<QtStructureView>(this);
  InstallStructureView(m_view.get());
  resize(580, 450);
}

TForm25::~TForm25() {
  // The view is taken out while m_view still owns it, so the logic is not left with a pointer to a
  // deleted object.
  InstallStructureView(nullptr);
  if (Form25 == this) Form25 = nullptr;
}

// Creates the widgets once; the title and size texts given here are placeholders that Refresh
// replaces. Signals are connected last, so the setup itself triggers no handler.
void TForm25::build() {
  auto* top = new QHBoxLayout;
  LStructure = new QLabel("Structure", this);
  LStructure->setObjectName("LStructure");
  StructureName = new QLineEdit(this);
  StructureName->setObjectName("StructureName");
  top->addWidget(LStructure);
  top->addWidget(StructureName, 1);

  grid1 = new QTableWidget(0, 3, this);
  grid1->setObjectName("grid1");
  grid1->verticalHeader()->hide();
  grid1->verticalHeader()->setDefaultSectionSize(kRowHeight);
  // Qt raises a row height to the header's minimum, which a style may set above kRowHeight;
  // without this the setRowHeight calls in Refresh could have no effect.
  grid1->verticalHeader()->setMinimumSectionSize(kRowHeight);
  grid1->horizontalHeader()->setStretchLastSection(false);
  grid1->setItemDelegate(new ValueCellDelegate(this));
  grid1->setContextMenuPolicy(Qt::CustomContextMenu);
  grid1->installEventFilter(this);

  TePopupMenu1 = new QMenu(this);
  TePopupMenu1->setObjectName("TePopupMenu1");
  // Stores the new action in the member that the reference names. The handler keeps its own copy
  // of run, because the parameter is gone by the time the menu is used.
  auto item = [this](QAction*& a, const char* name, const char* caption, const QKeySequence& keys,
                     std::function<void()> run) {
    a = TePopupMenu1->addAction(caption);
    a->setObjectName(name);
    if (!keys.isEmpty()) a->setShortcut(keys);
    connect(a, &QAction::triggered, this, [run] { run(); });
  };
  // The flag pair selects the command: false, false edits, true, false adds and true, true copies.
  // eventFilter uses the same pairs and passes the Ctrl state as the second flag for Insert.
  item(edit1, "edit1", "Edit", {}, [] { OpenElementEditor(false, false); });
  item(add1, "add1", "Add", {}, [] { OpenElementEditor(true, false); });
  item(copy1, "copy1", "Copy", QKeySequence(Qt::CTRL | Qt::Key_Insert), [] { OpenElementEditor(true, true); });
  item(delete1, "delete1", "Delete", {}, [] { DeleteElement(); });
  item(MoveUP, "MoveUP", "Move up", QKeySequence(Qt::CTRL | Qt::Key_Up), [] { MoveStructureRow(38); });
  item(MoveDOWN, "MoveDOWN", "Move down", QKeySequence(Qt::CTRL | Qt::Key_Down), [] { MoveStructureRow(40); });
  // The keys work through the grid's key map; the menu only shows them.
  for (QAction* a : TePopupMenu1->actions()) a->setShortcutContext(Qt::WidgetShortcut);

  auto* bottom = new QHBoxLayout;
  GButton = new QPushButton("G", this);
  GButton->setObjectName("GButton");
  GButton->hide();
  OK = new QPushButton("OK", this);
  OK->setObjectName("OK");
  OK->setDefault(true);
  Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("Cancel");
  SizeLabel = new QLabel("Size 16 bytes", this);
  SizeLabel->setObjectName("SizeLabel");
  bottom->addWidget(GButton);
  bottom->addWidget(OK);
  bottom->addWidget(Cancel);
  bottom->addWidget(SizeLabel, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(grid1, 1);
  layout->addLayout(bottom);

  connect(OK, &QPushButton::clicked, this, &TForm25::OKClick);
  connect(Cancel, &QPushButton::clicked, this, &TForm25::CancelClick);
  connect(GButton, &QPushButton::clicked, this, &TForm25::GButtonClick);
  connect(grid1, &QTableWidget::cellDoubleClicked, this, [] { OpenElementEditor(false, false); });
  connect(grid1, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (StructureWindow.StructureValueMode) return;
    // A scroll area reports this point in viewport coordinates, so it is mapped through the
    // viewport; mapping through the grid would shift the menu by the header's height.
    TePopupMenu1->popup(grid1->viewport()->mapToGlobal(at));
  });
  connect(grid1, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    // Grid rows count from 0 and CurrentRow from 1. Row -1 means that no cell is current and
    // leaves the state alone, as do the moves that Refresh causes.
    if (!m_filling && row >= 0) StructureWindow.CurrentRow = row + 1;
  });
  connect(grid1, &QTableWidget::cellChanged, this, &TForm25::takeCell);
  // textEdited fires for the user's typing only, so the setText in Refresh does not write back
  // into the state.
  connect(StructureName, &QLineEdit::textEdited, this,
          [](const QString& text) { StructureWindow.StructureName = s(text); });
}

// Refresh sets the other columns' widths but skips the name column, so a width the user dragged
// survives a refresh.
void TForm25::ApplyNameColumnWidth() { grid1->setColumnWidth(0, Settings.WindowSizes[6]); }

std::array<int, 3> TForm25::ColumnWidths() const {
  std::array<int, 3> widths{};
  // A hidden column reports width 0, so hiding is tested first. The mark -1 is the one Refresh
  // reads as hidden.
  for (int c = 0; c < 3; ++c) widths[static_cast<std::size_t>(c)] = grid1->isColumnHidden(c) ? -1 : grid1->columnWidth(c);
  return widths;
}

void TForm25::takeCell(int row, int column) {
  // cellChanged also fires for each item Refresh puts in, and taking those would write to the rows
  // while they are being read.
  if (m_filling) return;
  auto& rows = StructureWindow.Rows;
  if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 || column > 2) return;
  const QTableWidgetItem* item = grid1->item(row, column);
  // A cell without an item is stored as an empty string.
  rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = item ? s(item->text()) : std::string();
}

void TForm25::Refresh() {
  const TStructureWindowState& w = StructureWindow;
  // Stays set until the last line, past setCurrentCell, because w refers to the live state: a
  // handler running in between would change what this method is still reading.
  m_filling = true;
  setWindowTitle(q(w.Caption.empty() ? LanText(447) : w.Caption));
  StructureName->setText(q(w.StructureName));
  StructureName->setReadOnly(w.StructureValueMode);
  // System colours are resolved against the application's palette, not against the widgets'
  // palettes, which carry the colours of earlier refreshes.
  const QPalette base = QApplication::palette();
  QPalette namePalette = StructureName->palette();
  namePalette.setColor(QPalette::Base,
                       ColorFromStored(w.StructureValueMode ? Settings.MainColor : Settings.TableColor, base));
  StructureName->setPalette(namePalette);

  const std::array<int, 3> widths = StructureColumnWidths();
  for (int c = 0; c < 3; ++c) {
    const int width = widths[static_cast<std::size_t>(c)];
    // Width -1 hides the column and 0 or more sets it. Widths of -1, 60 and 100 hide column 0 and
    // give the other two 60 and 100, except that the name column keeps the width it has.
    grid1->setColumnHidden(c, width == -1);
    if (c != w.NameCol && width >= 0) grid1->setColumnWidth(c, width);
    grid1->setHorizontalHeaderItem(c, new QTableWidgetItem(q(w.Header[static_cast<std::size_t>(c)])));
  }
  grid1->setSelectionBehavior(w.StructureValueMode ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
  grid1->setSelectionMode(QAbstractItemView::SingleSelection);
  grid1->setEditTriggers(w.StructureValueMode ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                                    QAbstractItemView::AnyKeyPressed
                                              : QAbstractItemView::NoEditTriggers);
  // An empty grid hides every row, the header too.
  grid1->horizontalHeader()->setVisible(w.HeaderShown());

  const QColor input = ColorFromStored(Settings.InputColor, base);
  const QColor main = ColorFromStored(Settings.MainColor, base);
  QPalette gridPalette = grid1->palette();
  gridPalette.setColor(QPalette::Base,
                       ColorFromStored(w.StructureValueMode ? Settings.MainColor : Settings.TableColor, base));
  // The selection is drawn inverted: the text colour becomes the background and the input cell
  // colour the text.
  gridPalette.setColor(QPalette::Highlight, base.color(QPalette::Text));
  gridPalette.setColor(QPalette::HighlightedText, input);
  grid1->setPalette(gridPalette);
  QPalette headerPalette = grid1->horizontalHeader()->palette();
  headerPalette.setColor(QPalette::Button, main);
  headerPalette.setColor(QPalette::Window, main);
  grid1->horizontalHeader()->setPalette(headerPalette);

  grid1->setRowCount(static_cast<int>(w.Rows.size()));
  for (int r = 0; r < static_cast<int>(w.Rows.size()); ++r) {
    grid1->setRowHeight(r, kRowHeight);
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(q(w.Rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
      const bool selectable = StructureCellSelectable(c);
      // A new item is selectable and editable by default, so the flags are built up from enabled
      // alone; only the value column in value mode becomes editable.
      Qt::ItemFlags flags = Qt::ItemIsEnabled;
      if (selectable) flags |= Qt::ItemIsSelectable;
      if (w.StructureValueMode && c == w.ValueCol) flags |= Qt::ItemIsEditable;
      item->setFlags(flags);
      // The value mode's names look like the header; the other cells are input cells.
      item->setBackground(w.StructureValueMode && c == w.NameCol ? main : input);
      // The table owns the item and deletes the one it replaces.
      grid1->setItem(r, c, item);
    }
  }
  // With three rows, CurrentRow 3 selects grid row 2, while 0 or 4 leaves the current cell as it
  // is.
  if (w.CurrentRow >= 1 && w.CurrentRow <= static_cast<int>(w.Rows.size()))
    grid1->setCurrentCell(w.CurrentRow - 1, w.StructureValueMode ? w.ValueCol : w.NameCol);
  SizeLabel->setText(q(w.SizeText));
  m_filling = false;
}

void TForm25::EditValueCell(int row) {
  // The row counts from 1, like CurrentRow; a row outside the grid is ignored.
  if (row < 1 || row > grid1->rowCount()) return;
  grid1->setCurrentCell(row - 1, StructureWindow.ValueCol);
  grid1->setFocus();
  if (QTableWidgetItem* item = grid1->item(row - 1, StructureWindow.ValueCol)) grid1->editItem(item);
}

void TForm25::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ActiveFormId = 25;
  // Sized before it is placed, so the placing works with the final size. A stored size of 0 or
  // less falls back to the constructor's 580 by 450.
  resize(Settings.WindowSizes[4] > 0 ? Settings.WindowSizes[4] : 580,
         Settings.WindowSizes[5] > 0 ? Settings.WindowSizes[5] : 450);
  // The function is tested before the call because calling an empty std::function throws.
  GButton->setVisible(IsDeveloperMode && IsDeveloperMode());
  // Opened for the search dialog that stays open (the table's structure
  // search opens both), it goes beside the dialog and hides none of it.
  QWidget* main = parentWidget();
  if (Form3 && Form3->isVisible()) PlaceBeside(this, Form3);
  else if (main && main->isVisible()) PlaceOver(this, main);
}

// An open cell editor's text belongs to the grid before anything reads it.
void TForm25::commitOpenEditor() {
  // A click on a button or a close can come while an editor is open. Writing its text to the model
  // fires cellChanged, so takeCell has stored it in Rows when this returns. Without a current cell
  // or an editor on it nothing happens.
  const QModelIndex at = grid1->currentIndex();
  if (QWidget* editor = at.isValid() ? grid1->indexWidget(at) : nullptr)
    grid1->itemDelegate()->setModelData(editor, grid1->model(), at);
}

// Any closing: the title bar, Escape, the buttons, the logic.
void TForm25::closeEvent(QCloseEvent* event) {
  commitOpenEditor();
  // The base closeEvent calls the virtual reject(). The flag makes that call only hide the dialog,
  // so StructureFormClose runs once, from here, and only if the dialog is really hidden.
  m_inClose = true;
  QDialog::closeEvent(event);  // hides through reject()
  m_inClose = false;
  if (!isVisible()) StructureFormClose();
}

void TForm25::reject() {
  if (m_inClose) {
    QDialog::reject();
    return;
  }
  // Escape comes here directly, without a close event, so this path does the commit and the
  // notification itself.
  commitOpenEditor();
  QDialog::reject();
  StructureFormClose();
}

bool TForm25::eventFilter(QObject* watched, QEvent* event) {
  // Edit mode has no cell editors: the grid itself gets every key.
  if (watched == grid1 && event->type() == QEvent::KeyPress && !StructureWindow.StructureValueMode) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    switch (key->key()) {
      case Qt::Key_Delete: DeleteElement(); return true;
      case Qt::Key_Return:
      case Qt::Key_Enter: OpenElementEditor(false, false); return true;
      case Qt::Key_Insert: OpenElementEditor(true, ctrl); return true;
      case Qt::Key_Up:
        // A plain arrow goes on to the grid and moves the selection; only with Ctrl does it move
        // the element.
        if (!ctrl) break;
        MoveStructureRow(38);
        return true;
      case Qt::Key_Down:
        if (!ctrl) break;
        MoveStructureRow(40);
        return true;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TForm25::OKClick() {
  // Committed first, so the logic sees the last typed value. The form does not close itself here;
  // it hands its column widths and size to the logic and leaves the rest to it.
  commitOpenEditor();
  const QSize size = this->size();
  StructureOKClick(ColumnWidths(), size.width(), size.height());
}

void TForm25::CancelClick() {
  commitOpenEditor();
  const QSize size = this->size();
  StructureCancelClick(ColumnWidths(), size.width(), size.height());
}

void TForm25::GButtonClick() { SplitValueList(); }
