/*
 * Runs the memory editor window over the state object m_ed, which holds the view, the cells and
 * the selection. A launcher makes the window, sets the start address and then calls
 * SetupMemoryEditor, which loads the controls, sizes the columns and shows the window. After that
 * the handlers change m_ed first and then bring the model and the status boxes up to date.
 * m_already keeps refreshes from nesting, m_fitting tells the program's column widths from the
 * user's, and an open cell edit is dropped before the view moves under it. Closing stores the view
 * for the next editor.
 */
#include "views/forms/memory_editor.h"

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "core/active_form.h"
#include "core/encodings.h"
#include "core/file_target.h"
#include "core/io_error.h"
#include "core/language_plugin.h"
#include "core/module_list.h"
#include "core/ports.h"
#include "core/region_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/value_types.h"
#include "scan/results_grid.h"
#include "scan/search_state.h"
#include "table/table_entries.h"
#include "table/table_info.h"
#include "views/forms/column_fit.h"
#include "views/forms/box_focus.h"
#include "views/forms/stored_color.h"
#include "views/forms/memory_editor_grid.h"
#include "views/forms/xlsx_export.h"
#include "views/forms/qt_text.h"
#include "views/forms/window_place.h"

// Set by makeEditor, not by the constructor, and cleared as soon as the window closes.
TForm14* Form14 = nullptr;

namespace {

using qt_text::q;

// A text of the language plugin as controls show it.
QString lan(int n) {
  // An index outside the loaded texts or an empty text gives an empty string, which lanOr turns
  // into the English fallback.
  if (n >= 0 && static_cast<std::size_t>(n) < LanTextsAsRead.size() && !LanTextsAsRead[n].empty())
    return q(LanTextsAsRead[n]);
  return {};
}

QString lanOr(int n, const char* fallback) {
  const QString t = lan(n);
  return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

QPushButton* upButton(QWidget* parent, const char* name) {
  auto* b = new QPushButton(QStringLiteral("^"), parent);
  b->setObjectName(name);
  // Narrow, yet its mark whole at a large font.
  b->setFixedWidth(std::max(22, QFontMetrics(b->font()).horizontalAdvance(b->text()) + 10));
  return b;
}

// Where the user left the editor closed last in this run: the next one
// opens there.
std::optional<QPoint> LastEditorPlace;

// Runs an editor command; an I/O error of the result files ends it with
// the error box and the window stays usable.
template <typename F>
void guarded(F&& f) {
  // Catches only EInOutError, other exceptions pass through. RefreshEditor and DoMoving count on
  // the return after such an error to reach the line that clears m_already.
  try {
    f();
  } catch (const EInOutError& e) {
    ShellPort().ShowErrorBox(e.what());
  }
}

}  // namespace

TForm14::TForm14(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Form14");
  setAttribute(Qt::WA_DeleteOnClose);
  // An open editor does not keep the program running once the main window closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QStringLiteral("Memory Editor"));
  KeepOnScreenOnceFramed(this);
  buildControls();
  // FormCreate: the view of the last editor closed.
  const TEditorSettings& s = Settings.EditorSettings;
  // The lower bounds give a usable window where no size was kept: 0 by 0 opens as 200 by 150.
  resize(std::max(200, s.Width), std::max(150, s.Height));
  // The width the user is taken to have chosen; fitWindowToColumns comes back to it when a wide
  // view gives way to a narrow one.
  m_ownWidth = width();
  m_ed.LoadSettings(s);
  m_ed.StartInEditor = 0;
  // Results, table rows and blocks are counted from 1. A launcher that starts from a certain
  // result or row overwrites its number before SetupMemoryEditor runs.
  m_ed.CurSearchResult = m_ed.CurTable = m_ed.CurMemBlock = 1;
  if (Settings.TargetObject == 1) m_ed.EditorFilename = FileTargetPath;
  m_already = false;
}

TForm14::~TForm14() {
  if (Form14 == this) Form14 = nullptr;
}

void TForm14::buildControls() {
  // Controls are created and given their ranges and items first and connected at the end, so
  // nothing set up on the way runs a handler against a half-built window.
  auto* root = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* gridRow = new QHBoxLayout;
  Grid1 = new TMemoryEditorGrid(this);
  Model = new TMemoryEditorModel(m_ed, this);
  Grid1->setModel(Model);
  Grid1->setItemDelegate(new TMemoryEditorDelegate(this));
  ScrollBar1 = new QScrollBar(Qt::Vertical, this);
  ScrollBar1->setObjectName("ScrollBar1");
  // The resting value 100 leaves room on both sides. rowStep puts the slider back there after each
  // action, so the bar never reaches an end and can always ask for another row.
  ScrollBar1->setRange(1, 200);
  ScrollBar1->setValue(100);
  ScrollBar1->setPageStep(0);
  gridRow->addWidget(Grid1, 1);
  gridRow->addWidget(ScrollBar1);
  left->addLayout(gridRow, 1);
  root->addLayout(left, 1);

  m_sidePanel = new QWidget(this);
  auto* side = new QVBoxLayout(m_sidePanel);
  side->setContentsMargins(0, 0, 0, 0);
  root->addWidget(m_sidePanel);
  auto* top = new QGridLayout;
  HexBoxView = new QCheckBox(lanOr(210, "hexadecimal view"), this);
  HexBoxView->setObjectName("HexBoxView");
  HexBoxEdit = new QCheckBox(lanOr(211, "hexadecimal edit"), this);
  HexBoxEdit->setObjectName("HexBoxEdit");
  m_lRefresh = new QLabel(lanOr(100, "Refresh time (ms)"), this);
  m_lRefresh->setObjectName("LRefreshTime");
  RefreshTime = new QSpinBox(this);
  RefreshTime->setObjectName("RefreshTime");
  RefreshTime->setRange(0, kMaxEditorRefreshTime);
  RefreshTime->setSingleStep(50);
  auto* lColumns = new QLabel(lanOr(212, "Number of value columns"), this);
  lColumns->setObjectName("LNumberOfValueColumns");
  NumberOfValueColumns = new QSpinBox(this);
  NumberOfValueColumns->setObjectName("NumberOfValueColumns");
  NumberOfValueColumns->setRange(1, TMemoryEditor::kMaxColumns);
  top->addWidget(HexBoxView, 0, 0, 1, 2);
  top->addWidget(HexBoxEdit, 1, 0, 1, 2);
  top->addWidget(m_lRefresh, 2, 0);
  top->addWidget(RefreshTime, 2, 1);
  top->addWidget(lColumns, 3, 0);
  top->addWidget(NumberOfValueColumns, 3, 1);
  side->addLayout(top);

  // Builds the four rows that both type groups share and stores the new controls in the members
  // passed by reference. The suffix keeps the type label's object name different in the two
  // groups; the caller names the other controls it needs.
  auto typeGroup = [this](const QString& title, const char* name, QComboBox*& type, QComboBox*& enc, QSpinBox*& size,
                          QCheckBox*& rev, QLabel*& lEnc, QLabel*& lSize, QLabel*& lRev, const char* suffix) {
    auto* g = new QGroupBox(title, this);
    g->setObjectName(name);
    auto* l = new QGridLayout(g);
    auto* lType = new QLabel(lanOr(123, "Type"), g);
    lType->setObjectName(QStringLiteral("LType") + suffix);
    type = new QComboBox(g);
    enc = new QComboBox(g);
    size = new QSpinBox(g);
    rev = new QCheckBox(g);
    lEnc = new QLabel(lanOr(304, "Encoding"), g);
    lSize = new QLabel(lanOr(120, "Size"), g);
    lRev = new QLabel(lanOr(124, "Reverse"), g);
    // Types and encodings are numbered from 1 and the boxes from 0, so the handlers add 1 to an
    // index and SetupMemoryEditor takes 1 off. An encoding without a record is listed by its
    // number, because leaving it out would shift all that follow.
    for (int i = 1; i <= 12; ++i) type->addItem(q(TypeNames[i]));
    for (int i = 1; i <= EncodingCount; ++i)
      enc->addItem(Encodings[static_cast<std::size_t>(i)] ? q(Encodings[static_cast<std::size_t>(i)]->Name.str())
                                                          : QString::number(i));
    l->addWidget(lType, 0, 0);
    l->addWidget(type, 0, 1);
    l->addWidget(lEnc, 1, 0);
    l->addWidget(enc, 1, 1);
    l->addWidget(lSize, 2, 0);
    l->addWidget(size, 2, 1);
    l->addWidget(lRev, 3, 0);
    l->addWidget(rev, 3, 1);
    return g;
  };
  QGroupBox* cellView = typeGroup(lanOr(213, "Cell view"), "CellView", TypeBox, EncodingBox, VSize, ReverseBox,
                                  m_lEncoding, m_lSize, m_lReverse, "");
  TypeBox->setObjectName("TypeBox");
  EncodingBox->setObjectName("EncodingBox");
  VSize->setObjectName("VSize");
  VSize->setRange(1, 300);
  ReverseBox->setObjectName("ReverseBox");
  side->addWidget(cellView);
  QGroupBox* current = typeGroup(lanOr(214, "Current cell"), "CurrentCell", CurTypeBox, CurEncodingBox, CurVSize,
                                 CurReverseBox, m_lEncoding2, m_lSize2, m_lReverse2, "2");
  CurTypeBox->setObjectName("CurTypeBox");
  CurEncodingBox->setObjectName("CurEncodingBox");
  CurVSize->setObjectName("CurVSize");
  CurVSize->setRange(1, 300);
  CurReverseBox->setObjectName("CurReverseBox");
  // The cast holds because typeGroup lays its box out with a QGridLayout. Rows 0 to 3 are taken
  // there, so value and address go into rows 4 and 5.
  auto* cl = static_cast<QGridLayout*>(current->layout());
  auto* lValue = new QLabel(lanOr(8, "Value"), current);
  lValue->setObjectName("LValue");
  EValue = new QLineEdit(current);
  EValue->setObjectName("EValue");
  auto* set = upButton(current, "KvwBtn3");
  auto* lAddr = new QLabel(lanOr(121, "Address"), current);
  lAddr->setObjectName("Laddress2");
  Eaddress = new QLineEdit(current);
  Eaddress->setObjectName("Eaddress");
  cl->addWidget(lValue, 4, 0);
  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(EValue);
  valueRow->addWidget(set);
  cl->addLayout(valueRow, 4, 1);
  cl->addWidget(lAddr, 5, 0);
  cl->addWidget(Eaddress, 5, 1);
  side->addWidget(current);

  auto* moving = new QGroupBox(lanOr(215, "Moving"), this);
  moving->setObjectName("Moving");
  auto* ml = new QVBoxLayout(moving);
  MovingBox = new QComboBox(moving);
  MovingBox->setObjectName("MovingBox");
  const char* modes[] = {"moving in search result", "moving in table", "moving in block memory", "moving to address"};
  // The position in this box is the MovingMode itself, 0 to 3, and the plugin texts 216 to 219
  // follow the same order. Neither can be rearranged alone.
  for (int i = 0; i < 4; ++i) MovingBox->addItem(lanOr(216 + i, modes[i]));
  ml->addWidget(MovingBox);
  auto* buttons = new QHBoxLayout;
  First = new QPushButton(lanOr(220, "First"), moving);
  Previous = new QPushButton(lanOr(221, "Previous"), moving);
  Next = new QPushButton(lanOr(222, "Next"), moving);
  Last = new QPushButton(lanOr(223, "Last"), moving);
  First->setObjectName("First");
  Previous->setObjectName("Previous");
  Next->setObjectName("Next");
  Last->setObjectName("Last");
  for (QPushButton* b : {First, Previous, Next, Last}) buttons->addWidget(b);
  ml->addLayout(buttons);
  m_countPanel = new QWidget(moving);
  auto* cp = new QGridLayout(m_countPanel);
  cp->setContentsMargins(0, 0, 0, 0);
  auto* lTotal = new QLabel(lanOr(224, "Total"), m_countPanel);
  lTotal->setObjectName("LTotal");
  Total = new QLineEdit(m_countPanel);
  Total->setObjectName("Total");
  Total->setReadOnly(true);
  auto* lCurrent = new QLabel(lanOr(225, "Current"), m_countPanel);
  lCurrent->setObjectName("LCurrent");
  Current = new QSpinBox(m_countPanel);
  Current->setObjectName("Current");
  // Nothing can be chosen until ChangeMoving knows the total and opens the range.
  Current->setRange(0, 0);
  auto* go = upButton(m_countPanel, "KvwBtn2");
  m_lSize3 = new QLabel(lanOr(120, "Size"), m_countPanel);
  m_lSize3->setObjectName("LSize3");
  Vsize3 = new QLineEdit(m_countPanel);
  Vsize3->setObjectName("Vsize3");
  Vsize3->setReadOnly(true);
  cp->addWidget(lTotal, 0, 0);
  cp->addWidget(Total, 0, 1);
  cp->addWidget(lCurrent, 1, 0);
  cp->addWidget(Current, 1, 1);
  cp->addWidget(go, 1, 2);
  cp->addWidget(m_lSize3, 2, 0);
  cp->addWidget(Vsize3, 2, 1);
  ml->addWidget(m_countPanel);
  m_addressPanel = new QWidget(moving);
  auto* ap = new QGridLayout(m_addressPanel);
  ap->setContentsMargins(0, 0, 0, 0);
  auto* lAddress = new QLabel(lanOr(121, "Address"), m_addressPanel);
  lAddress->setObjectName("LAddress");
  address = new QLineEdit(m_addressPanel);
  address->setObjectName("address");
  auto* spinUp = new QToolButton(m_addressPanel);
  spinUp->setObjectName("SpinButton1Up");
  spinUp->setArrowType(Qt::UpArrow);
  auto* spinDown = new QToolButton(m_addressPanel);
  spinDown->setObjectName("SpinButton1Down");
  spinDown->setArrowType(Qt::DownArrow);
  auto* goAddr = upButton(m_addressPanel, "KvwBtn4");
  auto* plus = new QLabel(QStringLiteral("+"), m_addressPanel);
  plus->setObjectName("Label1");
  sum = new QLineEdit(m_addressPanel);
  sum->setObjectName("sum");
  auto* goSum = upButton(m_addressPanel, "KvwBtn1");
  ap->addWidget(lAddress, 0, 0);
  ap->addWidget(address, 0, 1);
  ap->addWidget(spinUp, 0, 2);
  ap->addWidget(spinDown, 0, 3);
  ap->addWidget(goAddr, 0, 4);
  ap->addWidget(plus, 1, 0);
  ap->addWidget(sum, 1, 1);
  ap->addWidget(goSum, 1, 4);
  ml->addWidget(m_addressPanel);
  side->addWidget(moving);
  side->addStretch(1);
  auto* bottom = new QHBoxLayout;
  Excel = new QPushButton(lanOr(385, "Excel"), this);
  Excel->setObjectName("Excel");
  OK = new QPushButton(lanOr(384, "Close"), this);
  OK->setObjectName("OK");
  OK->setDefault(true);
  bottom->addWidget(Excel);
  bottom->addWidget(OK);
  side->addLayout(bottom);
  fitSidePanel();

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");

  // The popup; its shortcuts work in this window's grid only.
  TePopupMenu1 = new QMenu(this);
  TePopupMenu1->setObjectName("TePopupMenu1");
  struct Item {
    const char* name;
    QString caption;
    const char* keys;
    void (TForm14::*run)();
  };
  // Refresh has no method pointer because RefreshEditor takes two arguments and does not fit the
  // member type; the null sends it to the lambda in the loop below.
  const Item items[] = {
      {"CopyArea", lanOr(226, "Copy the area"), "Ctrl+C", &TForm14::CopyTheArea},
      {"InsertArea", lanOr(227, "Insert the area"), "Ctrl+V", &TForm14::InsertTheArea},
      {"AddToTable", lanOr(228, "Add to the table"), "Alt+T", &TForm14::AddToTheTable},
      {"AlignColumns", lanOr(233, "Align columns"), "Alt+A", &TForm14::goAlignColumns},
      {"SaveThisPointer", lanOr(241, "Save this address/pointer"), "Ctrl+S", &TForm14::goSaveThisPointer},
      {"Refresh", lanOr(236, "Refresh"), "Ctrl+R", nullptr},
  };
  for (const Item& item : items) {
    QAction* a = TePopupMenu1->addAction(item.caption);
    a->setObjectName(item.name);
    // GridKey tests for these keys by itself, so a shortcut changed here has to be changed there
    // as well, or the menu shows a key that does something else.
    a->setShortcut(QKeySequence(QString::fromLatin1(item.keys)));
    // The grid's key map runs these keys itself.
    a->setShortcutContext(Qt::WidgetShortcut);
    if (item.run) {
      connect(a, &QAction::triggered, this, item.run);
    } else {
      connect(a, &QAction::triggered, this, [this] { RefreshEditor(-1, -1); });
    }
  }
  connect(Grid1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { TePopupMenu1->popup(Grid1->viewport()->mapToGlobal(p)); });

  // Handlers.
  connect(Timer1, &QTimer::timeout, this, [this] { RefreshEditor(-1, -1); });
  // Qt sends actionTriggered when the slider has moved but its value has not followed yet, which
  // lets rowStep read the new position and take it back.
  connect(ScrollBar1, &QScrollBar::actionTriggered, this, &TForm14::rowStep);
  connect(HexBoxView, &QCheckBox::toggled, this, [this](bool on) {
    m_ed.HexView = on;
    RefreshEditor(-1, -1);
    // The titles changed their base: each still shows whole.
    fitColumns();
    viewChanged();
  });
  // A width the user gives a value column stays until the view changes.
  connect(Grid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col) {
    // Columns 1 to N hold the values; a changed width of the address or text column does not
    // count. Once the flag is set, refreshes stop widening the value columns.
    if (!m_fitting && col >= 1 && col <= m_ed.N) m_userSized = true;
  });
  // The Value box shows its number as it reads back in the new base.
  connect(HexBoxEdit, &QCheckBox::toggled, this, [this](bool on) {
    m_ed.HexEdit = on;
    RefreshStatus(m_ed.Col, m_ed.Row);
  });
  connect(RefreshTime, &QSpinBox::valueChanged, this, [this] { refreshTimeChange(); });
  connect(NumberOfValueColumns, &QSpinBox::valueChanged, this, [this] { numberOfValueColumnsChange(); });
  connect(TypeBox, &QComboBox::currentIndexChanged, this, [this](int i) {
    // An index of -1, no item chosen, leaves the type as it is.
    if (i >= 0) m_ed.TypeEditor = static_cast<std::uint8_t>(i + 1);
    typeChanged();
  });
  connect(EncodingBox, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i >= 0) m_ed.EncodingEditor = static_cast<std::uint8_t>(i + 1);
    typeChanged();
  });
  connect(VSize, &QSpinBox::valueChanged, this, [this](int v) {
    // The open edit was begun on a cell of the old size, so it goes before the size changes.
    dropCellEdit();
    m_ed.SizeEditor = static_cast<UIntPtr>(std::clamp(v, 1, 300));
    RefreshEditor(-1, -1);
    viewChanged();
  });
  connect(ReverseBox, &QCheckBox::toggled, this, [this](bool on) {
    m_ed.CellReverse = on;
    RefreshEditor(-1, -1);
  });
  connect(CurTypeBox, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i >= 0) m_ed.CurTypeEditor = static_cast<std::uint8_t>(i + 1);
    curTypeChanged();
  });
  connect(CurEncodingBox, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i >= 0) m_ed.CurEncodingEditor = static_cast<std::uint8_t>(i + 1);
    curTypeChanged();
  });
  connect(CurVSize, &QSpinBox::valueChanged, this, [this](int v) {
    m_ed.CurVSize = static_cast<UIntPtr>(std::clamp(v, 1, 300));
    // Only a change made in the box itself updates the status; a value set by the program comes
    // from there already.
    if (CurVSize->hasFocus()) RefreshStatus(m_ed.Col, m_ed.Row);
  });
  connect(CurReverseBox, &QCheckBox::toggled, this, [this](bool on) {
    // The grid's cells read with this byte order too.
    dropCellEdit();
    m_ed.CurReverse = on;
    RefreshEditor(-1, -1);
  });
  // The user's own typing, paste, cut or clear (never setText): the box's text is written as typed.
  connect(EValue, &QLineEdit::textEdited, this, [this] { m_ed.NoteValueEdited(); });
  connect(EValue, &QLineEdit::returnPressed, this, &TForm14::SetArea);
  connect(set, &QPushButton::clicked, this, &TForm14::SetArea);
  connect(First, &QPushButton::clicked, this, [this] { DoMoving(1, 0); });
  connect(Previous, &QPushButton::clicked, this, [this] { DoMoving(2, 0); });
  connect(Next, &QPushButton::clicked, this, [this] { DoMoving(3, 0); });
  connect(Last, &QPushButton::clicked, this, [this] { DoMoving(4, 0); });
  connect(go, &QPushButton::clicked, this, &TForm14::SetCurrent);
  connect(MovingBox, &QComboBox::currentIndexChanged, this, [this](int i) {
    m_ed.MovingMode = std::max(0, i);
    ChangeMoving(0);
    // Takes the focus off the box; while it stayed there, the arrow keys would go on changing the
    // mode.
    OK->setFocus();
  });
  connect(goAddr, &QPushButton::clicked, this, &TForm14::SetAddr);
  connect(address, &QLineEdit::returnPressed, this, &TForm14::SetAddr);
  connect(goSum, &QPushButton::clicked, this, &TForm14::SetSum);
  connect(sum, &QLineEdit::returnPressed, this, &TForm14::SetSum);
  connect(spinUp, &QToolButton::clicked, this,
          [this] { address->setText(q(m_ed.SpinAddress(address->text().toStdString(), 1))); });
  connect(spinDown, &QToolButton::clicked, this,
          [this] { address->setText(q(m_ed.SpinAddress(address->text().toStdString(), -1))); });
  // The character filters: what may not be typed is dropped.
  auto filter = [](QLineEdit* edit, char (*rule)(char)) {
    // textEdited comes from the user's typing only, so the setText below does not call this filter
    // again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, rule](const QString& text) {
      QString out;
      for (QChar ch : text) {
        if (ch.unicode() > 127) continue;
        const char c = rule(static_cast<char>(ch.unicode()));
        // A rule answers with the character to keep, which may differ from the one typed, or with
        // 27 to drop it.
        if (c != 27) out += QChar(c);
      }
      if (out != text) {
        // The cursor may not stand beyond the shortened text: if the rule drops the g of "12g",
        // the cursor goes from 3 to 2.
        const int pos = std::min<int>(edit->cursorPosition(), static_cast<int>(out.size()));
        edit->setText(out);
        edit->setCursorPosition(pos);
      }
    });
  };
  filter(address, &TMemoryEditor::FilterAddressChar);
  filter(Eaddress, &TMemoryEditor::FilterAddressChar);
  connect(Eaddress, &QLineEdit::returnPressed, this, &TForm14::SetCellAddr);
  filter(sum, &TMemoryEditor::FilterSumChar);
  connect(Excel, &QPushButton::clicked, this, [this] { GoInExcelEditor(); });
  connect(OK, &QPushButton::clicked, this, &QWidget::close);
}

// ---------------------------------------------------------------- set-up

void TForm14::SetupMemoryEditor(int mode) {
  // Held until everything below is loaded, so that the refresh inside setRowHeight returns at once
  // instead of reading cells for a view that is only half set.
  m_already = true;
  const bool files = m_ed.FilesMode();
  setWindowTitle(files ? lanOr(273, "File Editor") : lanOr(209, "Memory Editor"));
  QPalette pal = Grid1->palette();
  // With both colours switched on the input colour wins, as it is set second on the same palette
  // role.
  if (Settings.UseTableColor) pal.setColor(QPalette::Base, ColorFromStored(Settings.TableColor, pal));
  if (Settings.UseInputColor) pal.setColor(QPalette::Base, ColorFromStored(Settings.InputColor, pal));
  Grid1->setPalette(pal);
  if (Settings.UseMainColor) {
    QPalette hp = Grid1->horizontalHeader()->palette();
    hp.setColor(QPalette::Button, ColorFromStored(Settings.MainColor, hp));
    hp.setColor(QPalette::Window, ColorFromStored(Settings.MainColor, hp));
    Grid1->horizontalHeader()->setPalette(hp);
  }
  const TEditorSettings& s = Settings.EditorSettings;
  {
    // Without the blockers each setter would run its handler, and these write the boxes' values
    // back into m_ed and refit the columns while other boxes still show their defaults.
    const QSignalBlocker b1(HexBoxView), b2(HexBoxEdit), b3(RefreshTime), b4(NumberOfValueColumns), b5(TypeBox),
        b6(EncodingBox), b7(VSize), b8(ReverseBox), b9(CurTypeBox), b10(CurEncodingBox), b11(CurVSize),
        b12(CurReverseBox), b13(MovingBox);
    HexBoxView->setChecked(m_ed.HexView);
    HexBoxEdit->setChecked(m_ed.HexEdit);
    RefreshTime->setValue(std::clamp(s.RefreshTime, 0, kMaxEditorRefreshTime));
    NumberOfValueColumns->setValue(m_ed.N);
    TypeBox->setCurrentIndex(m_ed.TypeEditor - 1);
    // A kept encoding number beyond the list falls back to the last entry: number 9 with 6
    // encodings selects index 5. m_ed keeps its own number.
    EncodingBox->setCurrentIndex(std::min<int>(m_ed.EncodingEditor, EncodingBox->count()) - 1);
    VSize->setValue(static_cast<int>(m_ed.SizeEditor));
    ReverseBox->setChecked(m_ed.CellReverse);
    CurTypeBox->setCurrentIndex(m_ed.CurTypeEditor - 1);
    CurEncodingBox->setCurrentIndex(std::min<int>(m_ed.CurEncodingEditor, CurEncodingBox->count()) - 1);
    CurVSize->setValue(static_cast<int>(m_ed.CurVSize));
    CurReverseBox->setChecked(m_ed.CurReverse);
    m_ed.MovingMode = std::clamp(mode, 0, 3);
    MovingBox->setCurrentIndex(m_ed.MovingMode);
  }
  Model->refresh();
  // Column widths as kept; a 64-bit target's addresses need a wider column.
  m_fitting = true;
  // Goes from the address column 0 to the text column N + 1, but never past index 249 of the kept
  // widths. A kept width of 0 means none was stored, and the grid's own width stays.
  for (int i = 0; i <= m_ed.N + 1 && i <= 249; ++i)
    if (s.ColWidths[i] > 0) Grid1->setColumnWidth(i, s.ColWidths[i]);
  // The wider address column goes into the settings too, so the next editor finds it there.
  if (Target64Bit && Grid1->columnWidth(0) < 100) {
    Grid1->setColumnWidth(0, 100);
    Settings.EditorSettings.ColWidths[0] = 100;
  }
  m_fitting = false;
  fitColumns();
  RefreshTime->setEnabled(!files);
  m_lRefresh->setEnabled(!files);
  applyTimer();
  // The same limits, 10 to 250, as Alt+Up and Alt+Down keep in GridKey.
  setRowHeight(std::clamp(s.RowHeight, 10, 250));
  m_already = false;
  // The first real refresh happens in here, which is why the start address has to be in m_ed
  // before this method is called and m_already has to be cleared just above.
  typeChanged();
  curTypeChanged();
  // The model has no row for the titles: its row 0 is row 1 of m_ed, and column 1 is the first
  // value column.
  Grid1->setCurrentIndex(Model->index(0, 1));
  // Where the last editor was closed, else over the window it was opened
  // from; wholly on the screen.
  const QWidget* from = QApplication::activeWindow();
  if (LastEditorPlace) PlaceOnScreen(this, *LastEditorPlace);
  else if (from && from != this) PlaceOver(this, from);
  else PlaceOnScreen(this, frameGeometry().topLeft());
  show();
  // Comes after show, because viewChanged leaves the window's width alone while it is hidden.
  fitWindowToColumns(false);
}

void TForm14::fitColumns() {
  // The address column holds the target's widest address, every title shows
  // whole and the text column holds its row's characters; a wider kept
  // width stays.
  const QFont font = Grid1->font();
  m_fitting = true;
  // Room for 12 hexadecimal digits with a 64-bit target and for 8 otherwise. The present width is
  // passed along so that a wider column is not narrowed.
  FitColumn(Grid1, 0, Grid1->columnWidth(0), HexCellWidth(font, Target64Bit ? 12 : 8));
  // The text column shows one character for each value column, so its need grows with N.
  FitColumn(Grid1, m_ed.N + 1, Grid1->columnWidth(m_ed.N + 1), HexCellWidth(font, m_ed.N));
  m_fitting = false;
  fitValueColumns(false);
}

void TForm14::fitValueColumns(bool anew) {
  // Each value column two hexadecimal digits at least (a byte), else as wide
  // as the widest value it shows: a float or a decimal integer takes more,
  // and one wide value widens its own column only.
  const QFont font = Grid1->font();
  const int least = HexCellWidth(font, 2);
  const TEditorSettings& kept = Settings.EditorSettings;
  m_fitting = true;
  for (int c = 1; c <= m_ed.N; ++c) {
    int content = least;
    // Looks at the visible rows only; row 0 of m_ed holds the titles and is not measured as a
    // value.
    for (int r = 1; r <= m_ed.CountLinesInEditor; ++r) {
      const std::string& text = m_ed.Cell(c, r);
      if (!text.empty()) content = std::max(content, TextCellWidth(font, q(text)));
    }
    int stored = Grid1->columnWidth(c);
    // Fitting anew starts from the kept widths, so a column can become narrower again; otherwise
    // it starts from the present width and columns only grow. A column without a kept width
    // borrows that of column 1: with 40 kept for column 1 and 0 for column 5, column 5 starts from
    // 40.
    if (anew) stored = c <= 249 && kept.ColWidths[c] > 0 ? kept.ColWidths[c] : std::max(0, kept.ColWidths[1]);
    FitColumn(Grid1, c, stored, content);
  }
  m_fitting = false;
}

void TForm14::viewChanged() {
  // Widths dragged for the old type or size no longer suit the new values, so the columns go back
  // to automatic fitting.
  m_userSized = false;
  fitValueColumns(true);
  // During set-up the window is still hidden; there SetupMemoryEditor widens it after show.
  if (isVisible()) fitWindowToColumns(true);
}

void TForm14::fitWindowToColumns(bool mayNarrow) {
  // Wide enough for the address column, every value column and the text
  // column where the screen holds them all; never narrower than the user
  // made it, and back to that width when the view's columns narrow again.
  // A view whose row the screen cannot hold whole (sixteen 10-byte floats)
  // scrolls in the window the user gave it: grown to the screen's edge it
  // would still scroll, and cover the screen for nothing. Only the room a
  // view of bytes needs is given whatever the view, so that a width kept
  // from a smaller font still shows the bytes. At a showing it only widens:
  // a window resized before the window manager framed it is moved on by its
  // frame.
  if (layout()) layout()->activate();
  const QFont font = Grid1->font();
  const QHeaderView* header = Grid1->horizontalHeader();
  const int byteCell = HexCellWidth(font, 2);
  int columns = 0, byteColumns = 0;
  for (int c = 0; c < Model->columnCount(); ++c) {
    const int w = Grid1->columnWidth(c);
    columns += w;
    // Adds up the width the same view would take with plain bytes: a value column counts at most
    // two hexadecimal digits or its title, whichever is wider, while the address and text columns
    // count in full.
    byteColumns += c >= 1 && c <= m_ed.N ? std::min(w, std::max(byteCell, TitleWidth(header, c))) : w;
  }
  // All of the window's width that is not grid viewport: side panel, scroll bar, margins, and 2
  // pixels to spare. A window of 800 with a viewport of 460 gives 342, so columns of 500 need 842.
  const int around = width() - Grid1->viewport()->width() + 2;
  const int needed = around + columns;
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const int frame = std::max(0, frameGeometry().width() - geometry().width());
  const int most = screen ? screen->availableGeometry().width() - frame : std::max(needed, m_ownWidth);
  // If 842 is needed and the screen offers 1904, the room is 842. If 2600 is needed and the byte
  // columns take 480, the room is 342 + 480 = 822 and the grid scrolls sideways.
  const int room = needed <= most ? needed : std::min(around + byteColumns, most);
  // With a user width of 700, a room of 842 widens the window to 842, and a later room of 650
  // brings it back to 700, not to 650. Where narrowing is not allowed, the present width is the
  // lower limit.
  const int target = mayNarrow ? std::max(m_ownWidth, room) : std::max(width(), room);
  if (target == width()) return;
  // Has to be set before resize: resizeEvent compares the new width with it and would otherwise
  // take the fitted width for the user's.
  m_fittedWidth = target;
  resize(target, height());
  // Grown past the screen's right edge: moved left as far as it must, its
  // height on the screen as it was.
  if (screen && isVisible()) {
    const QRect area = screen->availableGeometry();
    // Counts the pixels beyond the last column of the screen. With x 1200, target 842, frame 16
    // and a right edge of 1919 this is 2057 - 1919 = 138, so the window moves to 1062. It never
    // moves past the left edge, which keeps the address column in view.
    const int over = x() + target + frame - 1 - area.right();
    if (over > 0) move(std::max(area.left(), x() - over), y());
  }
}

void TForm14::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A width the window did not give itself is the user's (or the window
  // manager's): the window comes back to it when the view narrows.
  if (width() != m_fittedWidth) {
    // A change of height alone leaves a fitted width equal to m_fittedWidth, so dragging the lower
    // edge does not make that width the user's.
    m_ownWidth = width();
    m_fittedWidth = -1;
  }
}

void TForm14::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ActiveFormId = 14;
  ChangeMoving(0);
  RefreshEditor(-1, -1);
  // The values read now may be wider than those of the view before the
  // showing (a float view): the window widens for them, within the screen.
  if (!event->spontaneous() && !m_userSized) fitWindowToColumns(false);
}

void TForm14::fitSidePanel() {
  // The grid takes the room; the panel beside it is as wide as it was laid
  // out for, 300 pixels, forty-odd characters of the default font: as many
  // of a larger font, so that its words are not cut at 14 pt.
  m_sidePanel->setMaximumWidth(std::max(300, 43 * QFontMetrics(m_sidePanel->font()).averageCharWidth()));
}

void TForm14::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A font change can arrive before buildControls has made the panel.
  if (event->type() == QEvent::FontChange && m_sidePanel) fitSidePanel();
  // Results, table and memory may have changed while another window was in front, so the counts
  // and the cells are read again on return.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    ActiveFormId = 14;
    ChangeMoving(0);
    RefreshEditor(-1, -1);
  }
}

void TForm14::applyTimer() {
  // Files mode is read on demand; an interval of 0 means no ticks.
  const int ms = RefreshTime->value();
  if (m_ed.FilesMode() || ms == 0) {
    Timer1->stop();
    return;
  }
  // Starting a timer that already runs restarts it with the new interval, so callers need not stop
  // it first.
  Timer1->start(ms);
}

void TForm14::setRowHeight(int h) {
  m_rowHeight = h;
  // A style's own minimum could be higher than the smallest row height allowed here; with 1 the
  // header accepts each height down to 10.
  Grid1->verticalHeader()->setMinimumSectionSize(1);
  Grid1->verticalHeader()->setDefaultSectionSize(h);
  RefreshEditor(-1, -1);
}

// ---------------------------------------------------------------- refresh

void TForm14::RefreshEditor(int acol, int arow) {
  // A call during another refresh or a move is dropped, not queued, and once closing has begun
  // nothing is read any more. Callers therefore cannot count on fresh cells while either flag is
  // set.
  if (m_already || m_closing) return;
  m_already = true;
  guarded([&] {
    // Counts whole rows only: a viewport of 205 pixels with rows of 20 gives 10 lines. One line is
    // the least, even in a window too low for a row.
    const int lines = std::max(1, Grid1->viewport()->height() / std::max(1, m_rowHeight));
    // A resize keeps an open edit while its row stays on screen.
    if (m_ed.Editing() && m_ed.EditRow > lines) dropCellEdit();
    // The line count goes in first, since the refresh on the next line works with it.
    m_ed.SetLines(lines);
    m_ed.RefreshEditor(acol, arow);
    Model->refresh();
    // A value wider than its column widens it, unless the user sized them.
    if (!m_userSized) fitValueColumns(false);
    setWindowTitle(q(m_ed.Caption));
  });
  m_already = false;
}

void TForm14::RefreshStatus(int acol, int arow) {
  // While the user types a value here, a timer tick must not write over it. The address and size
  // boxes are skipped with it, so a caller that wants them updated has to move the focus away
  // first, as SetArea does.
  if (EValue->hasFocus()) return;
  const EditorStatus st = m_ed.RefreshStatus(acol, arow);
  EValue->setText(q(st.Value));
  EValue->setEnabled(st.ValueEnabled);
  // An address being typed there stays until Enter or until the box is left.
  if (!Eaddress->hasFocus()) Eaddress->setText(q(st.Address));
  // In the mode that moves by address, the address box follows the current cell.
  if (st.ValueEnabled && m_ed.MovingMode == 3) address->setText(q(st.Address));
  if (st.CurSizeChanged) {
    // The size comes from m_ed, so writing it into the box must not run the box's handler, which
    // would call this method again.
    const QSignalBlocker block(CurVSize);
    CurVSize->setValue(static_cast<int>(m_ed.CurVSize));
  }
}

void TForm14::typeChanged() {
  dropCellEdit();
  // A TypeSize of 0 marks a type without a fixed size. Only such a type offers the size and
  // encoding boxes; the others hide them together with their labels.
  const bool text = TypeSize[m_ed.TypeEditor] == 0;
  VSize->setVisible(text);
  m_lSize->setVisible(text);
  EncodingBox->setVisible(text);
  m_lEncoding->setVisible(text);
  // Type 1 has no byte order to choose, so its box and label are hidden.
  ReverseBox->setVisible(m_ed.TypeEditor != 1);
  m_lReverse->setVisible(m_ed.TypeEditor != 1);
  RefreshEditor(-1, -1);
  viewChanged();
}

void TForm14::curTypeChanged() {
  // The same rules as in typeChanged, but for the single current cell: only the status boxes are
  // brought up to date, and the columns keep their widths.
  const bool text = TypeSize[m_ed.CurTypeEditor] == 0;
  CurVSize->setVisible(text);
  m_lSize2->setVisible(text);
  CurEncodingBox->setVisible(text);
  m_lEncoding2->setVisible(text);
  CurReverseBox->setVisible(m_ed.CurTypeEditor != 1);
  m_lReverse2->setVisible(m_ed.CurTypeEditor != 1);
  RefreshStatus(m_ed.Col, m_ed.Row);
}

void TForm14::numberOfValueColumnsChange() {
  const int n = std::clamp(NumberOfValueColumns->value(), 1, TMemoryEditor::kMaxColumns);
  // The grid has two columns more than value columns, address and text: 16 value columns make 18.
  // An unchanged number skips the rebuilding and keeps all widths.
  if (n + 2 != m_ed.ColCount()) {
    dropCellEdit();
    // Both widths are read before SetColumns, because the text column moves. Going from 8 to 16
    // value columns, its width is read from column 9 and given to column 17, while columns 2 to 16
    // take the width of column 1.
    const int textWidth = Grid1->columnWidth(m_ed.N + 1);
    const int valueWidth = Grid1->columnWidth(1);
    m_ed.SetColumns(n);
    Model->refresh();
    m_fitting = true;
    for (int c = 2; c <= n; ++c) Grid1->setColumnWidth(c, valueWidth);
    Grid1->setColumnWidth(n + 1, textWidth);
    m_fitting = false;
  }
  RefreshEditor(-1, -1);
  // New columns' titles (three digits from 100 on) and the text column's
  // characters show whole.
  fitColumns();
}

void TForm14::refreshTimeChange() { applyTimer(); }

// A new grid height changes how many rows fit, and RefreshEditor works that number out again.
void TForm14::GridResized() { RefreshEditor(-1, -1); }

// Starts the timer again in case BeginCellEdit had stopped it; in files mode or with an interval
// of 0 it stays off.
void TForm14::GridLeft() { applyTimer(); }

void TForm14::GridWheelRows(int rows) {
  if (rows == 0) return;
  // An edit belongs to a place in the grid, not to an address. Left open, it would end up writing
  // to the cell that scrolled in under it.
  dropCellEdit();
  m_ed.StepRows(rows);
  Model->refresh();
  RefreshStatus(m_ed.Col, m_ed.Row);
}

void TForm14::rowStep(int action) {
  // The bar is no position: every action steps one row and it goes back to 100.
  int dir = 0;
  // Read before the slider is put back to 100 below, where the user's movement would be lost.
  const int pos = ScrollBar1->sliderPosition();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepSub: dir = -1; break;
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderPageStepAdd: dir = 1; break;
    case QAbstractSlider::SliderMove:
      // While the slider is dragged, the direction comes from the position seen last: 100 to 120
      // steps down, 120 to 130 steps down again, 130 to 125 steps up. Each move is one row,
      // however far the slider went.
      if (pos != m_prevScroll && pos != 100) dir = pos < m_prevScroll ? -1 : 1;
      break;
    default: break;
  }
  if (dir != 0) {
    dropCellEdit();
    m_ed.StepRows(dir);
    Model->refresh();
  }
  m_prevScroll = dir != 0 ? pos : 100;
  // Putting the slider back must not be taken for another move.
  const QSignalBlocker block(ScrollBar1);
  ScrollBar1->setSliderPosition(100);
  ScrollBar1->setValue(100);
  RefreshStatus(m_ed.Col, m_ed.Row);
}

// ---------------------------------------------------------------- moving

void TForm14::ChangeMoving(int ref) {
  const EditorMovingState m = m_ed.ChangeMoving(ref);
  // Three modes count through a list and show the count panel; moving to an address has no count
  // and shows the address panel in its place.
  m_countPanel->setVisible(m.HasCount);
  m_addressPanel->setVisible(!m.HasCount);
  m_lSize3->setVisible(m_ed.MovingMode == 2);
  Vsize3->setVisible(m_ed.MovingMode == 2);
  if (m.HasCount) {
    Total->setText(QString::number(m.Total));
    const QSignalBlocker block(Current);
    // Total is unsigned with 32 bits and the spin box holds an int, so the upper limit stops at
    // 0x7FFFFFFF. A total of 5 gives 1 to 5; an empty list gives 0 to 0 and a disabled box.
    Current->setRange(m.Total > 0 ? 1 : 0, static_cast<int>(std::min<std::uint32_t>(m.Total, 0x7FFFFFFF)));
    Current->setValue(static_cast<int>(m.Position));
    Current->setEnabled(m.Total > 0);
    // An empty block size leaves the text from before in the box.
    if (!m.BlockSize.empty()) Vsize3->setText(q(m.BlockSize));
  } else {
    address->setText(q(m.Address));
  }
}

void TForm14::DoMoving(int where, std::uint64_t whereAddr) {
  // A move asked for while a refresh is running is dropped. The buttons pass 1 to 4 for first,
  // previous, next and last.
  if (m_already) return;
  dropCellEdit();
  m_already = true;
  guarded([&] {
    // The move gets the present number of rows first, as the window may have changed since the
    // last refresh.
    m_ed.SetLines(std::max(1, Grid1->viewport()->height() / std::max(1, m_rowHeight)));
    m_ed.DoMoving(where, whereAddr);
  });
  m_already = false;
  Model->refresh();
  setWindowTitle(q(m_ed.Caption));
  RefreshStatus(m_ed.Col, m_ed.Row);
  // Comes after the move, so that the position or address shown is the one arrived at.
  ChangeMoving(1);
}

void TForm14::SetCurrent() {
  dropCellEdit();
  const std::string shown = m_ed.SetCurrent(Current->text().toStdString());
  Model->refresh();
  const QSignalBlocker block(Current);
  // Only an emptied box is filled in, with the number SetCurrent answers; that answer has to be a
  // number here, as std::stoi throws on other text.
  if (Current->text().isEmpty()) Current->setValue(std::stoi(shown));
  RefreshStatus(m_ed.Col, m_ed.Row);
  ChangeMoving(1);
}

void TForm14::SetAddr() {
  dropCellEdit();
  m_ed.SetAddr(address->text().toStdString());
  Model->refresh();
  RefreshStatus(m_ed.Col, m_ed.Row);
}

void TForm14::SetCellAddr() {
  dropCellEdit();
  m_ed.SetAddr(Eaddress->text().toStdString());
  Model->refresh();
  // The focus must leave the address box before RefreshStatus, which does not write into it while
  // it is focused; the box then shows the address in the form m_ed gives it.
  Grid1->setFocus();
  Grid1->setCurrentIndex(Model->index(0, 1));
  RefreshStatus(1, 1);
  if (m_ed.MovingMode == 3) ChangeMoving(1);
}

void TForm14::SetSum() {
  // The result goes into the address box, and the grid is not refreshed here; the button beside
  // that box goes there through SetAddr.
  address->setText(q(m_ed.SetSum(address->text().toStdString(), sum->text().toStdString())));
}

void TForm14::goAlignColumns() {
  // The current column is the pattern, or column 1 when the current cell is an address or a text.
  // As m_fitting is not set, widths changed here count as the user's: refreshes leave them alone
  // and closing stores them.
  const int ref = m_ed.Col >= 1 && m_ed.Col <= m_ed.N ? m_ed.Col : 1;
  const int w = Grid1->columnWidth(ref);
  for (int c = 1; c <= m_ed.N; ++c) Grid1->setColumnWidth(c, w);
}

// ---------------------------------------------------------------- editing

void TForm14::BeginCellEdit(int col, int row) {
  // A tick during the edit would refresh the grid under the open editor. Commit, cancel and drop
  // each go through applyTimer to start the timer again.
  Timer1->stop();
  m_ed.BeginEdit(col, row);
}

void TForm14::CommitCellEdit(int col, int row, const QString& text) {
  // Only the edit that is open commits: one dropped by a move of the view
  // must not begin again under the cells now there.
  if (!m_ed.Editing() || m_ed.EditCol != col || m_ed.EditRow != row) {
    Model->refresh();
    applyTimer();
    return;
  }
  std::string value;
  if (col == m_ed.N + 1) {
    // Characters still as shown keep their byte; a changed one becomes the
    // low 8 bits of its code.
    const QString shown = TMemoryEditorModel::shownText(m_ed.PrevStrEditor);
    // The comparison goes position by position, so a character put in at the front shifts the
    // rest, and each shifted one that differs from its new place is encoded anew. For example,
    // U+20AC becomes the byte AC.
    for (int i = 0; i < text.size(); ++i) {
      if (i < shown.size() && text[i] == shown[i])
        value += m_ed.PrevStrEditor[static_cast<std::size_t>(i)];
      else
        value += static_cast<char>(text[i].unicode() & 0xFF);
    }
  } else {
    value = text.toStdString();
  }
  // The model and the status are refreshed whether or not the write succeeded, so the grid does
  // not go on showing typed text as if it were stored.
  guarded([&] { m_ed.CompleteEdit(value); });
  Model->refresh();
  RefreshStatus(m_ed.Col, m_ed.Row);
  applyTimer();
}

void TForm14::dropCellEdit() {
  if (!m_ed.Editing()) return;
  // Taken before CancelEdit ends the edit that EditRow and EditCol describe. The model's rows lie
  // one below those of m_ed.
  const QModelIndex at = Model->index(m_ed.EditRow - 1, m_ed.EditCol);
  // The edit ends before its editor is removed: should the closing editor still send a commit,
  // CommitCellEdit finds no open edit and writes nothing.
  m_ed.CancelEdit();
  Grid1->dropEditor(at);
  Model->refresh();
  applyTimer();
}

void TForm14::CancelCellEdit(bool focusOk) {
  m_ed.CancelEdit();
  Model->refresh();
  if (focusOk) OK->setFocus();
  // Waits until the running event is over, so the timer starts after the cell's editor has
  // finished closing. With this as context, the call is dropped if the window goes first.
  QTimer::singleShot(0, this, [this] { applyTimer(); });
}

void TForm14::TakeSelection() {
  const QItemSelection sel = Grid1->selectionModel()->selection();
  if (sel.isEmpty()) {
    // With nothing selected, the current cell stands as a selection of one cell, so the commands
    // below need no case of their own for it.
    m_ed.Selection = {m_ed.Col, m_ed.Row, m_ed.Col, m_ed.Row};
    return;
  }
  // Only the first block of the grid's selection counts. Columns agree on both sides and rows move
  // by one: model rows 0 to 2 and columns 1 to 4 become left 1, top 1, right 4, bottom 3.
  const QItemSelectionRange& r = sel.first();
  m_ed.Selection = {r.left(), r.top() + 1, r.right(), r.bottom() + 1};
}

void TForm14::ShowSelection() {
  const EditorSelection& s = m_ed.Selection;
  QItemSelectionModel* sm = Grid1->selectionModel();
  // The reverse of TakeSelection. NoUpdate moves the current cell without touching the selection,
  // which the next call then replaces as a whole.
  sm->setCurrentIndex(Model->index(m_ed.Row - 1, m_ed.Col), QItemSelectionModel::NoUpdate);
  sm->select(QItemSelection(Model->index(s.Top - 1, s.Left), Model->index(s.Bottom - 1, s.Right)),
             QItemSelectionModel::ClearAndSelect);
  RefreshStatus(m_ed.Col, m_ed.Row);
}

void TForm14::GridSelectionDragged(int startCol, int startRow, int acol, int arow) {
  m_ed.DragSelection(startCol, startRow, acol, arow);
  ShowSelection();
}

void TForm14::GridCurrentChanged(int col, int row) {
  m_ed.Col = col;
  m_ed.Row = row;
  RefreshStatus(col, row);
}

void TForm14::SetArea() {
  TakeSelection();
  std::string refusal;
  // A value that is refused comes back as text, not as an exception. After an I/O error, which
  // guarded has already shown, the text stays empty and the grid is refreshed as usual.
  guarded([&] { refusal = m_ed.SetArea(EValue->text().toStdString()); });
  if (!refusal.empty()) {
    // The box keeps what was typed, for the user to mend.
    ShowMessageForm(m_ed.Caption, refusal, true);
    RefusedBoxFocus::Give(EValue);
    return;
  }
  Model->refresh();
  // RefreshStatus leaves a focused Value box alone, so the focus steps aside and comes back; the
  // box then shows the value as it reads after the write.
  const bool had = EValue->hasFocus();
  if (had) Grid1->setFocus();
  RefreshStatus(m_ed.Col, m_ed.Row);
  if (had) EValue->setFocus();
}

void TForm14::CopyTheArea() {
  TakeSelection();
  m_ed.CopyTheArea();
}

void TForm14::InsertTheArea() {
  TakeSelection();
  m_ed.InsertTheArea();
  Model->refresh();
  RefreshStatus(m_ed.Col, m_ed.Row);
}

void TForm14::AddToTheTable() {
  TakeSelection();
  m_ed.AddToTheTable();
}

void TForm14::goSaveThisPointer() { m_ed.goSaveThisPointer(); }

bool TForm14::GridKey(int key, Qt::KeyboardModifiers mods) {
  // True means that the key is used up. The Ctrl and Alt commands and the scrolling at the first
  // and last row do their work and still return false, as does a key not known here.
  const bool ctrl = mods & Qt::ControlModifier, alt = mods & Qt::AltModifier, shift = mods & Qt::ShiftModifier;
  auto refreshAll = [this] {
    Model->refresh();
    RefreshStatus(m_ed.Col, m_ed.Row);
  };
  // Runs after an attempt to grow the selection. If it grew, the current cell goes to its lower
  // right corner and the grid shows the new area; if not, nothing changes.
  auto grow = [this](bool ok) {
    if (!ok) return;
    m_ed.Col = m_ed.Selection.Right;
    m_ed.Row = m_ed.Selection.Bottom;
    ShowSelection();
  };
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !ctrl && !alt) {
    // Enter opens the cell's in-place edit, as typing and F2 do.
    Grid1->edit(Grid1->currentIndex());
    return true;
  }
  if (ctrl && key == Qt::Key_R) RefreshEditor(-1, -1);
  else if (ctrl && key == Qt::Key_S) goSaveThisPointer();
  else if (ctrl && key == Qt::Key_C) CopyTheArea();
  else if (ctrl && key == Qt::Key_V) InsertTheArea();
  else if (alt && key == Qt::Key_T) AddToTheTable();
  else if (alt && key == Qt::Key_A) goAlignColumns();
  else if (key == Qt::Key_PageUp) {
    m_ed.StepRows(-m_ed.CountLinesInEditor);
    refreshAll();
    return true;
  } else if (key == Qt::Key_PageDown) {
    m_ed.StepRows(m_ed.CountLinesInEditor);
    refreshAll();
    return true;
  } else if (shift && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)) {
    // m_ed grows its own copy of the selection, so the grid's present one has to be fetched first.
    TakeSelection();
    grow(key == Qt::Key_Left    ? m_ed.GrowLeft()
         : key == Qt::Key_Right ? m_ed.GrowRight()
         : key == Qt::Key_Up    ? m_ed.GrowUp()
                                : m_ed.GrowDown());
    return true;
  } else if (alt && key == Qt::Key_Up) {
    // One pixel a press, up to 250; setRowHeight then refreshes, because the number of rows that
    // fit has changed.
    if (m_rowHeight < 250) setRowHeight(m_rowHeight + 1);
    return true;
  } else if (alt && key == Qt::Key_Down) {
    if (m_rowHeight > 10) setRowHeight(m_rowHeight - 1);
    return true;
  } else if (alt && (key == Qt::Key_Left || key == Qt::Key_Right)) {
    // One pixel a press, between 5 and 1024. For a value column this counts as a width of the
    // user's own, so automatic fitting leaves it alone from then on.
    const int c = std::max(0, m_ed.Col);
    const int w = Grid1->columnWidth(c);
    if (key == Qt::Key_Left && w > 5) Grid1->setColumnWidth(c, w - 1);
    if (key == Qt::Key_Right && w < 1024) Grid1->setColumnWidth(c, w + 1);
    return true;
  } else if (key == Qt::Key_Up && m_ed.Row == 1) {
    // At the first row there is nowhere to go up, so the view scrolls by one row; on other rows
    // the key is left to the caller.
    m_ed.StepRows(-1);
    refreshAll();
  } else if (key == Qt::Key_Down && m_ed.Row == m_ed.CountLinesInEditor) {
    m_ed.StepRows(1);
    refreshAll();
  }
  return false;
}

// ---------------------------------------------------------------- export

std::string TForm14::GoInExcelEditor(const std::string& folder) {
  std::vector<XlsxColumn> columns;
  // Row 0 gives the titles. The pixel width is turned into a width in characters at 7 pixels each,
  // with whole division: 64 pixels give 9, and a very narrow column still gets 1.
  for (int c = 0; c < m_ed.ColCount(); ++c)
    columns.push_back({m_ed.Cell(c, 0), std::max(1, Grid1->columnWidth(c) / 7) * 1.0});
  std::vector<XlsxRow> rows;
  // Exports the rows in view, not the whole block or list.
  for (int r = 1; r <= m_ed.CountLinesInEditor; ++r) {
    XlsxRow row{{}, kXlsxNoFill};
    // The text column is taken as the grid displays it, since its cell in m_ed may hold bytes that
    // are no printable text; the other columns are taken from m_ed directly.
    for (int c = 0; c < m_ed.ColCount(); ++c)
      row.cells.push_back(c == m_ed.N + 1 ? Model->data(Model->index(r - 1, c), Qt::DisplayRole).toString().toStdString()
                                          : m_ed.Cell(c, r));
    rows.push_back(std::move(row));
  }
  return ExportRowsAndOpen(folder.empty() ? Settings.WorkDir.str() : folder, "memory_editor", columns, rows,
                           windowTitle().toStdString());
}

// ---------------------------------------------------------------- closing

void TForm14::storeSettings() {
  TEditorSettings& s = Settings.EditorSettings;
  const int keptValueWidth = s.ColWidths[1];
  for (int i = 0; i <= m_ed.N + 1 && i <= 249; ++i) {
    // Value columns widened for a view's values keep the width the user
    // gave them: the next view of bytes is not as wide as the floats were.
    if (i >= 1 && i <= m_ed.N && !m_userSized && keptValueWidth > 0) {
      // A value column that never had a width gets that of column 1, so the next editor with as
      // many columns finds one for each.
      if (s.ColWidths[i] <= 0) s.ColWidths[i] = keptValueWidth;
      continue;
    }
    // Reached for the address and text columns, and for value columns when the user sized them or
    // no width was kept for column 1.
    s.ColWidths[i] = Grid1->columnWidth(i);
  }
  m_ed.StoreSettings(s);
  s.RowHeight = m_rowHeight;
  s.Width = width();
  s.Height = height();
  // An interval of 0 stops the ticks in this window only; the settings keep the last other value,
  // with which the next editor starts.
  if (RefreshTime->value() != 0) s.RefreshTime = RefreshTime->value();
}

void TForm14::closeEvent(QCloseEvent* event) {
  // Set first, because the steps below can still cause events that ask for a refresh, and
  // RefreshEditor has to turn them down from here on.
  m_closing = true;
  if (isVisible()) LastEditorPlace = frameGeometry().topLeft();
  // Reads the sizes from the grid and the controls, so it has to run while they still exist.
  storeSettings();
  Timer1->stop();
  guarded([] { CloseEditorResultFiles(); });
  // The main window's timers run again by their own conditions.
  ShellPort().ResumeTimers();
  // WA_DeleteOnClose deletes the window only later, from the event loop; until then Form14 must
  // not lead anyone to a closed editor.
  if (Form14 == this) Form14 = nullptr;
  QWidget::closeEvent(event);
}

// ---------------------------------------------------------------- launchers

namespace {

TForm14* makeEditor() {
  // Has no parent and belongs to itself: WA_DeleteOnClose frees it. Callers may use the pointer
  // only while the window is open.
  auto* f = new TForm14(nullptr);
  Form14 = f;
  return f;
}

std::string lowerTrimmed(std::string s) {
  // Only spaces are cut, not tabs: "  Game.DLL " becomes "game.dll". A string of spaces ends up
  // empty, as the first erase removes it all and the second starts at npos + 1, which is 0.
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

TForm14* OpenEditorAtResult() {
  std::uint32_t top = 0, bottom = 0;
  ResultsGrid& grid = CurrentResultsGrid();
  // All checks come before makeEditor, so a result that cannot be opened gives nullptr and leaves
  // no hidden window behind.
  if (FoundCount == 0 || !grid.selectedRows(top, bottom) || top < 1) return nullptr;
  const ResultRowTexts row = grid.rowTexts(top);
  std::uint64_t addr = 0;
  try {
    // Reads the row's text as hexadecimal; an empty text, one that is no number or one beyond 64
    // bits throws and ends in nullptr.
    addr = std::stoull(row.Address, nullptr, 16);
  } catch (const std::exception&) {
    return nullptr;
  }
  TForm14* f = makeEditor();
  TMemoryEditor& ed = f->editor();
  ed.CurSearchResult = top;
  if (Settings.TargetObject == 1) ed.EditorFilename = FileTargetPath;
  else if (Settings.ModuleAddressing) {
    const std::string name = lowerTrimmed(row.Name);
    std::uint64_t base = 0, at = 0;
    // With module addressing, the address FindModuleBase puts into at replaces the listed one;
    // without a name or a match the listed address is used.
    if (!name.empty() && FindModuleBase(addr, name, base, at)) addr = at;
  }
  ed.StartInEditor = static_cast<UIntPtr>(addr);
  f->SetupMemoryEditor(0);
  return f;
}

TForm14* OpenEditorAtElement() {
  // The row is one among the visible rows; if no element stands there, nothing is opened.
  const int row = TableRows.Row;
  const TElem* e = FindVisibleElement(row);
  if (!e) return nullptr;
  TForm14* f = makeEditor();
  TMemoryEditor& ed = f->editor();
  ed.CurTable = static_cast<std::uint32_t>(row);
  if (Settings.TargetObject == 1) ed.EditorFilename = FileTargetPath;
  // These elements have an address that is worked out, kept in RealAddr; the others are opened at
  // the Addr they were given.
  const bool resolved = TTableInfo.Emul.UseEmulator || e->IsPointer || e->IsSize || e->ModuleAddressing;
  ed.StartInEditor = static_cast<UIntPtr>(resolved ? e->RealAddr : e->Addr);
  f->SetupMemoryEditor(1);
  return f;
}

TForm14* OpenEditorAtFirstBlock() {
  // Without any region the editor still opens, at address 0.
  return OpenEditorAtRegion(ScanRegions.empty() ? 0 : ScanRegions.front().Addr);
}

TForm14* OpenEditorAtRegion(std::uint64_t address) {
  TForm14* f = makeEditor();
  f->editor().StartInEditor = static_cast<UIntPtr>(address);
  if (Settings.TargetObject == 1) f->editor().EditorFilename = FileTargetPath;
  // Mode 2 is moving in block memory. The start address and file name are set above, since this
  // call reads the first cells.
  f->SetupMemoryEditor(2);
  return f;
}
