/*
 * Measures text in a given font to find the pixel widths that grid cells, titles, edit boxes and
 * labels need, and widens columns to them. The cell measures share CellMargins, so the width given
 * to a column and the test for a cut text agree; the box measures share LineEditFrame. A filter on
 * a view's viewport uses the same cell measure to decide whether the cell under the mouse needs a
 * tip. No measure is kept between calls, so a change of font needs a new call.
 */
#include "views/forms/column_fit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QToolTip>

#include <algorithm>

#include "core/value_types.h"

namespace {

// The item delegate's text margin on each side, a pixel for the grid line and
// a little air, so that a text that fits is never elided by rounding.
int CellMargins(const QFont& font) {
  const int margin = QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
  // With a style margin of 2 and an average character of 7 pixels: 2 * 3 + 1 + 3 = 10.
  return 2 * margin + 1 + QFontMetrics(font).averageCharWidth() / 2;
}

int widestHexDigit(const QFont& font) {
  const QFontMetrics fm(font);
  int widest = 0;
  // In a proportional font the digits differ in width, so a count times the widest one holds any
  // value of that length.
  for (const char c : QByteArrayLiteral("0123456789ABCDEF")) widest = std::max(widest, fm.horizontalAdvance(QChar(c)));
  return widest;
}

// A child of its view, so it goes with the view and the plain pointer to it can stay.
class CutTextTips : public QObject {
 public:
  explicit CutTextTips(QAbstractItemView* view) : QObject(view), m_view(view) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    // The filter sits on the viewport, so the position is already in the coordinates indexAt
    // expects.
    const QModelIndex index = m_view->indexAt(help->pos());
    if (!index.isValid()) return false;
    // A tip of the model's own is left to the view.
    if (index.data(Qt::ToolTipRole).isValid()) return false;
    const QString text = index.data(Qt::DisplayRole).toString();
    QFont font = m_view->font();
    const QVariant own = index.data(Qt::FontRole);
    if (own.canConvert<QFont>()) font = own.value<QFont>();
    if (text.isEmpty() || TextCellWidth(font, text) <= m_view->visualRect(index).width()) {
      // Takes away a tip still showing from the cell before; true keeps the event from the view.
      QToolTip::hideText();
      event->ignore();
      return true;
    }
    // The cell's rectangle makes the tip go when the mouse leaves that cell.
    QToolTip::showText(help->globalPos(), text, m_view->viewport(), m_view->visualRect(index));
    return true;
  }

 private:
  QAbstractItemView* m_view;
};

}  // namespace

int HexCellWidth(const QFont& font, int digits) { return widestHexDigit(font) * digits + CellMargins(font); }

namespace {

int LineEditFrame(const QLineEdit* box) {
  const int frame = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box) : 0;
  const QMargins margins = box->textMargins();
  // The line edit's own margin of 2 on each side, and the cursor.
  return 2 * frame + 2 * 2 + margins.left() + margins.right() + 3;
}

}  // namespace

int HexBoxWidth(const QLineEdit* box, int digits) { return widestHexDigit(box->font()) * digits + LineEditFrame(box); }

int LineEditWidthFor(const QLineEdit* box, const QString& text) {
  return QFontMetrics(box->font()).horizontalAdvance(text) + LineEditFrame(box);
}

int TextWidthIn(const QWidget* w, const QString& text) {
  QString shown = text;
  // The mark of a shortcut letter is not drawn, so it must not count.
  shown.remove(QLatin1Char('&'));
  // A label measures its text by the bounding box, which may overhang the
  // advance (italics).
  const QFontMetrics fm(w->font());
  return std::max(fm.horizontalAdvance(shown), fm.boundingRect(QRect(), Qt::AlignLeft, shown).width()) + 2;
}

int TextCellWidth(const QFont& font, const QString& text) {
  return QFontMetrics(font).horizontalAdvance(text) + CellMargins(font);
}

int TitleWidth(const QHeaderView* header, int col) {
  const QString title = header->model() ? header->model()->headerData(col, header->orientation()).toString() : QString();
  if (title.isEmpty()) return 0;
  // The header's own measure where it gives one, else the text and margins.
  const int hint = header->isSectionHidden(col) ? -1 : header->sectionSizeHint(col);
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  // A hint of -1 loses here, which leaves the text measure to decide.
  return std::max(hint, QFontMetrics(header->font()).horizontalAdvance(title) + 2 * margin + 4);
}

void FitColumn(QTableView* view, int col, int stored, int content) {
  const int width = std::max({stored, TitleWidth(view->horizontalHeader(), col), content});
  // Stored 80, title 95 and content 120 give 120; a stored 200 stays 200.
  if (view->columnWidth(col) != width) view->setColumnWidth(col, width);
}

void ShowCutTextAsTip(QAbstractItemView* view) {
  view->viewport()->installEventFilter(new CutTextTips(view));
}

int Value64CellWidth(const QFont& font) {
  const QFontMetrics fm(font);
  int digit = 0;
  for (const char c : QByteArrayLiteral("0123456789")) digit = std::max(digit, fm.horizontalAdvance(QChar(c)));
  const int sign = fm.horizontalAdvance(QLatin1Char('-'));
  // With digits of 7 pixels, a sign of 4 and a widest hexadecimal digit of 8, the three are 140,
  // 137 and 128, so 140 counts.
  return std::max({20 * digit, sign + 19 * digit, widestHexDigit(font) * kValue64Digits}) + CellMargins(font);
}

int NumberTypeNamesWidth(const QFont& font) {
  int widest = 0;
  for (int id = 1; id <= 9; ++id) widest = std::max(widest, TextCellWidth(font, QString::fromStdString(TypeNames[id])));
  return widest;
}
