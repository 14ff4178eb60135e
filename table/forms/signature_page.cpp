#include "table/forms/signature_page.h"

#include <QAction>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/settings.h"
#include "views/forms/column_fit.h"

TSignaturePage* SignaturePage = nullptr;

namespace {

// Settings.ColumnWidths[9..18] are the signature grid's ten columns.
constexpr int kSignatureWidthsAt = 9;

QAction* makeAction(QWidget* owner, const char* name, const char* text) {
  auto* a = new QAction(QString::fromLatin1(text), owner);
  a->setObjectName(QString::fromLatin1(name));
  return a;
}

}  // namespace

TSignaturePage::TSignaturePage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  SignatureGrid1 = new QTableWidget(this);
  SignatureGrid1->setObjectName("SignatureGrid1");
  SignatureGrid1->setColumnCount(kSignatureColumns);
  for (int col = 0; col < kSignatureColumns; ++col)
    SignatureGrid1->setHorizontalHeaderItem(col, new QTableWidgetItem);
  SignatureGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SignatureGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  SignatureGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  SignatureGrid1->verticalHeader()->setVisible(false);
  SignatureGrid1->verticalHeader()->setDefaultSectionSize(TSignatureGrid::kFilledRowHeight + 2);
  SignatureGrid1->horizontalHeader()->setStretchLastSection(false);
  // The mark columns are narrower than a header's usual least width.
  SignatureGrid1->horizontalHeader()->setMinimumSectionSize(5);
  fitColumns(kSignatureDesignWidths);
  ShowCutTextAsTip(SignatureGrid1);
  layout->addWidget(SignatureGrid1, 1);

  auto* buttons = new QHBoxLayout;
  AddSignature = new QPushButton(QStringLiteral("Add signature"), this);
  AddSignature->setObjectName("AddSignature");
  RescanSignatures = new QPushButton(QStringLiteral("Rescan signatures"), this);
  RescanSignatures->setObjectName("RescanSignatures");
  buttons->addWidget(AddSignature);
  buttons->addStretch(1);
  buttons->addWidget(RescanSignatures);
  layout->addLayout(buttons);

  signaturemenu1 = new QMenu(this);
  signaturemenu1->setObjectName("signaturemenu1");
  // The keys are the grid's own (keyPress below), so they act only while
  // it has the focus; the menu names them.
  Edit = makeAction(signaturemenu1, "Edit", "Edit\tEnter");
  Add = makeAction(signaturemenu1, "Add", "Add\tIns");
  Delete = makeAction(signaturemenu1, "Delete", "Delete\tDel");
  for (QAction* a : {Edit, Add, Delete}) signaturemenu1->addAction(a);
  SignatureGrid1->installEventFilter(this);
  SignatureGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SignatureGrid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { signaturemenu1->popup(SignatureGrid1->viewport()->mapToGlobal(at)); });

  connect(AddSignature, &QPushButton::clicked, this, &TSignaturePage::AddSignatureClick);
  connect(RescanSignatures, &QPushButton::clicked, this, &TSignaturePage::RescanSignaturesClick);
  connect(Add, &QAction::triggered, this, &TSignaturePage::AddClick);
  connect(Edit, &QAction::triggered, this, &TSignaturePage::EditClick);
  connect(Delete, &QAction::triggered, this, &TSignaturePage::DeleteClick);
  connect(SignatureGrid1, &QTableWidget::cellDoubleClicked, this, [this] { SignatureGrid1DblClick(); });

  ApplyColumnWidths();
  ShowCells();
  if (!SignaturePage) SignaturePage = this;
}

TSignaturePage::~TSignaturePage() {
  if (SignaturePage == this) SignaturePage = nullptr;
  if (Form34 && Form34->Page == this) Form34->Page = nullptr;
}

void TSignaturePage::SignatureRowDone(int row) {
  emit SignatureRowWritten();
  Cells.SelectionTop = row;
  ShowCells();
}

void TSignaturePage::ShowPageWindow() {
  if (QWidget* w = window()) {
    w->show();
    w->raise();
    w->activateWindow();
  }
}

bool TSignaturePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == SignatureGrid1 && (event->type() == QEvent::FontChange || event->type() == QEvent::Resize) &&
      !m_fitQueued) {
    // After the header and the rows took the new font, once for a burst.
    m_fitQueued = true;
    QMetaObject::invokeMethod(this, &TSignaturePage::fitShownColumns, Qt::QueuedConnection);
  }
  if (watched == SignatureGrid1 && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        EditClick();
        return true;
      case Qt::Key_Insert:
        AddClick();
        return true;
      case Qt::Key_Delete:
        DeleteClick();
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TSignaturePage::ShowCells() {
  // The empty grid shows its one blank row, as it keeps it.
  const int rows = Cells.IsEmpty() ? 1 : Cells.RowCount() - 1;
  const QSignalBlocker block(SignatureGrid1);
  SignatureGrid1->clearSelection();
  SignatureGrid1->setRowCount(rows);
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < kSignatureColumns; ++col) {
      const QString text = QString::fromStdString(Cells.Cell(col, row + 1));
      if (QTableWidgetItem* item = SignatureGrid1->item(row, col)) item->setText(text);
      else SignatureGrid1->setItem(row, col, new QTableWidgetItem(text));
    }
  }
  if (!Cells.IsEmpty() && Cells.SelectionTop >= 1 && Cells.SelectionTop <= Cells.DataRows())
    SignatureGrid1->setCurrentCell(Cells.SelectionTop - 1, 0);
  else
    SignatureGrid1->setCurrentCell(-1, -1);
  fitShownColumns();
}

void TSignaturePage::TakeSelection() {
  const QList<QTableWidgetSelectionRange> ranges = SignatureGrid1->selectedRanges();
  if (!ranges.isEmpty()) Cells.SelectionTop = ranges.first().topRow() + 1;
  else if (SignatureGrid1->currentRow() >= 0) Cells.SelectionTop = SignatureGrid1->currentRow() + 1;
  else Cells.SelectionTop = -1;
}

void TSignaturePage::SignaturesToGrid() {
  // The rows are rebuilt: the row an open editor holds may no longer be its.
  if (Form34 && Form34->Page == this) Form34->hide();
  TakeSelection();
  ::SignaturesToGrid(Cells);
  ShowCells();
}

void TSignaturePage::GridToSignatures(bool takeAddresses) { ::GridToSignatures(Cells, takeAddresses); }

void TSignaturePage::NewSignature() {
  if (Form34) Form34->OpenNew(this);
}

void TSignaturePage::EditSignature() {
  TakeSelection();
  if (Form34) Form34->OpenEdit(this);
}

void TSignaturePage::DeleteSignatureRow() {
  TakeSelection();
  const int removed = Cells.SelectionTop;
  if (!::DeleteSignatureRow(Cells)) return;
  // The editor is not modal: a row it edits goes with it, a row above it
  // moves its row up by one.
  if (Form34 && Form34->Page == this && Form34->isVisible() && Form34->EditLine != 0 && removed >= 1) {
    const auto gone = static_cast<std::uint32_t>(removed);
    if (Form34->EditLine == gone) Form34->hide();
    else if (Form34->EditLine > gone) --Form34->EditLine;
  }
  ShowCells();
}

void TSignaturePage::RescanSignaturesClick() {
  TakeSelection();
  if (::RescanSignaturesClick(Cells)) ShowCells();
}

void TSignaturePage::ApplyColumnWidths() {
  int widths[kSignatureColumns];
  for (int col = 0; col < kSignatureColumns; ++col) {
    widths[col] = Settings.ColumnWidths[kSignatureWidthsAt + col];
    SignatureGrid1->setColumnHidden(col, widths[col] < 0);
  }
  fitColumns(widths);
}

void TSignaturePage::fitColumns(const int* widths) {
  // The titles in the grid's font: a style may give headers a font of their
  // own, which the grid's would not reach.
  const QFont font = SignatureGrid1->font();
  if (SignatureGrid1->horizontalHeader()->font() != font) {
    QFont titles;
    titles.fromString(font.toString());
    SignatureGrid1->horizontalHeader()->setFont(titles);
  }
  // A stored width is kept where it is wider than the title and the texts.
  int content[kSignatureColumns] = {};
  content[kSigColAddress] = HexCellWidth(font, kAddressDigits);
  for (int row = 0; row < SignatureGrid1->rowCount(); ++row)
    for (int col = 0; col < kSignatureColumns; ++col)
      if (const QTableWidgetItem* item = SignatureGrid1->item(row, col); item && !item->text().isEmpty())
        content[col] = std::max(content[col], TextCellWidth(font, item->text()));
  int others = 0;
  for (int col = 0; col < kSignatureColumns; ++col) {
    if (SignatureGrid1->isColumnHidden(col) || col == kSigColPattern) continue;
    FitColumn(SignatureGrid1, col, std::max(0, widths[col]), content[col]);
    others += SignatureGrid1->columnWidth(col);
  }
  // The window grows, within the screen, for the columns; a long pattern
  // shows whole as far as the grid then has room, the rest is in its tool
  // tip.
  const bool pattern = !SignatureGrid1->isColumnHidden(kSigColPattern);
  const int needed = others + (pattern ? std::max(content[kSigColPattern], widths[kSigColPattern]) : 0);
  QWidget* window = this->window();
  // The window manager answers a resize later: until the width asked for
  // arrives, the grid's width belongs to the old one and no more is asked.
  const bool growing = m_widthAsked != 0 && window->width() != m_widthAsked;
  // Only a page on show has the grid's width laid out.
  if (window != this && isVisible() && !growing) {
    const int wanted = window->width() - SignatureGrid1->viewport()->width() + needed;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const int most = screen ? screen->availableGeometry().width() * 9 / 10 : window->width();
    if (wanted > window->width() && window->width() < most) {
      m_widthAsked = std::min(most, wanted);
      window->resize(m_widthAsked, window->height());
    }
  }
  if (pattern)
    FitColumn(SignatureGrid1, kSigColPattern, std::max(0, widths[kSigColPattern]),
              std::min(content[kSigColPattern], SignatureGrid1->viewport()->width() - others));
  SignatureGrid1->verticalHeader()->setDefaultSectionSize(
      std::max(TSignatureGrid::kFilledRowHeight + 2, QFontMetrics(font).height() + 4));
}

void TSignaturePage::fitShownColumns() {
  m_fitQueued = false;
  int widths[kSignatureColumns];
  for (int col = 0; col < kSignatureColumns; ++col) widths[col] = SignatureGrid1->columnWidth(col);
  fitColumns(widths);
}

void TSignaturePage::TakeBackColumnWidths() {
  for (int col = 0; col < kSignatureColumns; ++col)
    Settings.ColumnWidths[kSignatureWidthsAt + col] =
        SignatureGrid1->isColumnHidden(col) ? -1 : SignatureGrid1->columnWidth(col);
}
