#pragma once
// Column widths that show what a grid holds whole at the running fonts and
// screen scale: a stored width is kept only where it is wider. A cell whose
// text still does not fit shows it whole as a tool tip.
#include <QString>

class QAbstractItemView;
class QLineEdit;
class QFont;
class QHeaderView;
class QTableView;

// Hexadecimal digits of the widest address a box or column shows: user space
// of this build (47 bits on x86-64), and any 64-bit value.
constexpr int kAddressDigits = sizeof(void*) == 8 ? 12 : 8;
constexpr int kValue64Digits = 16;

// The width of `digits` of the font's widest hexadecimal digit, with a cell's
// margins.
int HexCellWidth(const QFont& font, int digits);
// The width `text` takes in a cell of `font`, with the cell's margins.
int TextCellWidth(const QFont& font, const QString& text);
// The width the column's title needs in the header's font.
int TitleWidth(const QHeaderView* header, int col);
// Sets the column to the widest of `stored`, its title and `content`.
void FitColumn(QTableView* view, int col, int stored, int content = 0);
// Cells of `view` whose text does not fit show it whole as a tool tip.
void ShowCutTextAsTip(QAbstractItemView* view);

// The width a line edit needs to show `digits` hexadecimal digits whole in
// its font, with its frame and margins.
int HexBoxWidth(const QLineEdit* box, int digits);
// The width a line edit needs to show `text` whole.
int LineEditWidthFor(const QLineEdit* box, const QString& text);
// The width a label or check box's text needs in `w`'s font.
int TextWidthIn(const QWidget* w, const QString& text);
// The width a cell needs for any 8-byte integer's text: twenty decimal digits,
// a sign before nineteen, or sixteen hexadecimal digits.
int Value64CellWidth(const QFont& font);
// The width a cell needs for the name of every number type (ids 1..9).
int NumberTypeNamesWidth(const QFont& font);
