/*
 * Builds and runs the modeless window in which a table's descriptive data, comment, groups,
 * emulator choice and signatures are edited. Most data makes a round trip through m_data: the
 * table logic fills it and showData copies it into the controls, then OK collects the controls
 * back into it and passes it to StoreTableInfoDialog. The comment is different, since each edit
 * goes straight into TableCommentMemo. An activation normally refills the controls and so drops
 * what was typed; m_busy, NotUpdate and m_filledByShow hold that back, and code that opens another
 * window from here has to keep them right. Tree nodes carry a group handle with a serial, because
 * a group may be freed while its node is still shown.
 */
#include "table/forms/table_info_dialog.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/active_form.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/text_util.h"
#include "platform/opener.h"
#include "table/groups.h"
#include "table/languages.h"
#include "table/forms/group_tree_panel.h"
#include "table/forms/signature_editor.h"
#include "table/forms/signature_page.h"
#include "table/table_info.h"
#include "views/forms/column_fit.h"
#include "views/forms/drop_down_box.h"
#include "views/forms/history_box.h"
#include "views/forms/qt_text.h"
#include "views/forms/stored_color.h"
#include "views/forms/window_place.h"

// Points at the window constructed last. It is null before the first one is made and again once
// that one is destroyed.
TForm11* Form11 = nullptr;

namespace {

using qt_text::q;
using qt_text::s;

// Both roles live on column 0 of a tree item: the group handle stored as an integer, and the
// serial that is checked along with it.
constexpr int kGroupRole = Qt::UserRole;
constexpr int kSerialRole = Qt::UserRole + 1;

// The result may belong to a group that is already gone, so it goes through DialogNodeGroup with
// its serial before it is used as a group. An item without this data gives a null handle.
GroupElem groupOf(const QTreeWidgetItem* item) {
  return reinterpret_cast<GroupElem>(item->data(0, kGroupRole).value<quintptr>());
}

std::uint64_t serialOf(const QTreeWidgetItem* item) { return item->data(0, kSerialRole).value<quint64>(); }

// On an item already in a tree this raises itemChanged, which runs TreeEdited. Callers therefore
// block the tree's signals, as showTree does, or call this before the item is inserted, as
// AddDialogGroup does.
void setNodeData(QTreeWidgetItem* item, GroupElem g, std::uint64_t serial) {
  item->setData(0, kGroupRole, QVariant::fromValue(reinterpret_cast<quintptr>(g)));
  item->setData(0, kSerialRole, QVariant::fromValue(quint64{serial}));
}

// Editable boxes get the input colour, read-only ones the main colour.
void paintInput(QWidget* w, bool input) {
  // Works on a copy of the widget's own palette and replaces Base only, so its other colours stay
  // as they were.
  QPalette p = w->palette();
  const std::uint32_t stored = input ? Settings.InputColor : Settings.MainColor;
  p.setColor(QPalette::Base, ColorFromStored(stored, QApplication::palette()));
  w->setPalette(p);
}

// The group tree: a dragged node becomes the last child of the node it is
// dropped on, or the last top-level node over empty space; never a node of
// its own subtree.
class DialogTree : public TNameTree {
 public:
  using TNameTree::TNameTree;
  // Climbs from item to the top level. An item counts as inside itself, so a drop of a node on
  // itself is refused as well.
  static bool within(const QTreeWidgetItem* item, const QTreeWidgetItem* root) {
    for (const QTreeWidgetItem* p = item; p; p = p->parent())
      if (p == root) return true;
    return false;
  }
  // With B under A, dropping A on B climbs from B to A and is refused; otherwise A would be cut
  // out of the tree and hang below its own child. Dropping B on A again is allowed and makes B the
  // last child.
  void moveNode(QTreeWidgetItem* node, QTreeWidgetItem* target) {
    if (!node || (target && within(target, node))) return;
    setUpdatesEnabled(false);
    // The node has to leave its old place first: Qt does not insert an item that still belongs to
    // a parent or a tree.
    QTreeWidgetItem* parent = node->parent();
    if (parent) parent->removeChild(node);
    else takeTopLevelItem(indexOfTopLevelItem(node));
    if (target) target->addChild(node);
    else addTopLevelItem(node);
    // Items taken out of the tree lose their expanded state, and taking out the current item moves
    // the cursor to another node. Both are put right here, and the last change of current item
    // also brings the group box back to the moved node.
    expandAll();
    setCurrentItem(node);
    setUpdatesEnabled(true);
  }

 protected:
  void dropEvent(QDropEvent* event) override {
    // The node to move is taken from currentItem and not from the drag's data, so a drag that
    // began in another widget would move an unrelated node.
    if (event->source() != this) return;
    moveNode(currentItem(), itemAt(event->position().toPoint()));
    // The move is done here; the drag must not remove the source row.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
  }
};

QLabel* label(QWidget* parent, const char* name, const char* text = "") {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(name);
  return l;
}

QLineEdit* edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

// The key works only in a widget the action is added to and in that widget's children, which is
// why the constructor also adds the tree's actions to Tree. An empty key sequence means no
// shortcut.
QAction* action(QMenu* menu, const char* name, const char* text, const QKeySequence& key) {
  QAction* a = menu->addAction(QString::fromUtf8(text));
  a->setObjectName(name);
  a->setShortcut(key);
  a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  return a;
}

// Signals are blocked, so the refill does not look like a choice by the user. An index of -1
// selects nothing. In an editable box the text follows the selected item, or becomes empty for -1,
// so callers with such a box set its text again afterwards.
void setList(QComboBox* box, const std::vector<std::string>& items, int index) {
  const QSignalBlocker block(box);
  box->clear();
  for (const std::string& i : items) box->addItem(q(i));
  box->setCurrentIndex(index);
}

}  // namespace

// Returns an empty URL unless the trimmed text is one plain address, and the caller takes that as
// "no link".
QUrl TableAuthorMailLink(const std::string& email, const std::string& subject) {
  const QString to = q(TrimBlanks(email));
  // Exactly one "@" with something on both sides. An empty text has none and is refused here too.
  if (to.count(QLatin1Char('@')) != 1 || to.startsWith(QLatin1Char('@')) || to.endsWith(QLatin1Char('@'))) return {};
  // Characters that would make more than one recipient, or a display name.
  for (QChar c : to)
    if (c.isSpace() || c.category() == QChar::Other_Control || QStringLiteral(",;<>\"()[]\\:").contains(c)) return {};
  // Only "@" stays unencoded, so a "?" or "&" in the address cannot begin further mail fields. The
  // subject gets the same treatment: "A & B" becomes "A%20%26%20B" and stays one value.
  const QByteArray address = QUrl::toPercentEncoding(to, "@");
  const QByteArray subj = QUrl::toPercentEncoding(q(subject));
  return QUrl::fromEncoded("mailto:" + address + "?subject=" + subj, QUrl::StrictMode);
}

// The table logic's way back into the window while it fills or stores the dialog. The main
// window's part comes through functions on the form that may be unset: developer mode then reads
// as false and the two tree calls do nothing. The signature calls go straight to the page, whose
// grid holds the rows being edited. The form owns this object, so the plain pointer back stays
// valid.
class TForm11::Host : public TTableInfoDialogHost {
 public:
  explicit Host(TForm11* form) : f(form) {}
  bool DeveloperMode() override { return f->IsDeveloperMode && f->IsDeveloperMode(); }
  void TakeMainTreeOrder() override {
    if (f->TakeMainTreeOrder) f->TakeMainTreeOrder();
  }
  void FillMainGroupTree() override {
    if (f->FillMainGroupTree) f->FillMainGroupTree();
  }
  void SignaturesToGrid() override { f->SignaturesPage->SignaturesToGrid(); }
  void GridToSignatures(bool takeAddresses) override { f->SignaturesPage->GridToSignatures(takeAddresses); }

 private:
  TForm11* f;
};

// Creates the controls without table data, which arrives with the first fill. The object names
// matter to the code: the labels LMD5 and LEmail are found by name, here and in showData.
TForm11::TForm11(QWidget* parent) : QDialog(parent), m_host(std::make_unique<Host>(this)) {
  Form11 = this;
  setObjectName("Form11");
  // Shown again and again: where it was left, never moved on by the window
  // manager's frame from its second showing.
  KeepPlaceOnScreen(this);
  setWindowTitle("Table comment");
  setModal(false);
  resize(560, 499);
  auto* layout = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  Pages->setObjectName("Pages");
  // Page titles show whole: the window is as wide as they need.
  Pages->tabBar()->setElideMode(Qt::ElideNone);
  Pages->setUsesScrollButtons(false);
  layout->addWidget(Pages);

  // ---- Main page ----
  MainPage = new QWidget;
  MainPage->setObjectName("MainPage");
  auto* main = new QGridLayout(MainPage);
  int row = 0;
  // Puts a named label and its control on the next row, so the order of the calls is the order on
  // the page.
  auto line = [&](const char* labelName, QWidget* w) {
    main->addWidget(label(MainPage, labelName), row, 0);
    main->addWidget(w, row++, 1);
  };
  GameName = edit(MainPage, "GameName");
  line("LGame", GameName);
  eVersion = edit(MainPage, "eVersion");
  line("LVersion", eVersion);
  FileName = edit(MainPage, "FileName");
  line("LFileName", FileName);
  eMD5 = edit(MainPage, "eMD5");
  line("LMD5", eMD5);
  MainPage->findChild<QLabel*>("LMD5")->setText("MD5");
  ELanguage = new TDropDownBox(MainPage);
  ELanguage->setObjectName("ELanguage");
  ELanguage->setEditable(true);
  KeepTypedText(ELanguage);
  ELanguage->setInsertPolicy(QComboBox::NoInsert);
  static_cast<TDropDownBox*>(ELanguage)->onDropDown = [this] { ELanguageDropDown(); };
  LanguageMenu = new QMenu(ELanguage);
  LanguageMenu->setObjectName("LanguageMenu");
  DeleteLan1 = action(LanguageMenu, "DeleteLan1", "Delete", QKeySequence());
  ELanguage->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ELanguage, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { LanguageMenu->popup(ELanguage->mapToGlobal(at)); });
  // Dropping the list down sets ActiveFormId to 71; a change of the text gives it back to this
  // window.
  connect(ELanguage, &QComboBox::editTextChanged, this, [] { ActiveFormId = 11; });
  connect(DeleteLan1, &QAction::triggered, this, &TForm11::DeleteLan1Click);
  line("LLanguage", ELanguage);
  TargetObject = new QComboBox(MainPage);
  TargetObject->setObjectName("TargetObject");
  // The items have to exist before showData selects one by number. The choice travels as this
  // index in both directions, never as text.
  for (int i = 0; i < 4; ++i) TargetObject->addItem(QString());
  line("LObject", TargetObject);
  AutoApplyTheOffset = new QCheckBox(MainPage);
  AutoApplyTheOffset->setObjectName("AutoApplyTheOffset");
  main->addWidget(AutoApplyTheOffset, row++, 1);
  SaveTableInUnicode = new QCheckBox(MainPage);
  SaveTableInUnicode->setObjectName("SaveTableInUnicode");
  main->addWidget(SaveTableInUnicode, row++, 1);
  GroupBox1 = new QGroupBox(MainPage);
  GroupBox1->setObjectName("GroupBox1");
  auto* author = new QGridLayout(GroupBox1);
  int arow = 0;
  // Takes the member pointer by reference, so one call both creates the box and stores it in the
  // form. These boxes are read-only and collectData does not read them back.
  auto authorLine = [&](const char* labelName, QLineEdit*& e, const char* name) {
    e = edit(GroupBox1, name);
    e->setReadOnly(true);
    author->addWidget(label(GroupBox1, labelName), arow, 0);
    author->addWidget(e, arow++, 1);
  };
  authorLine("LName", UserName, "UserName");
  authorLine("LEmail", Email, "Email");
  authorLine("LLocation", Location, "Location");
  authorLine("LDate", SDate, "SDate");
  authorLine("LOS", OS, "OS");
  Email->setCursor(Qt::PointingHandCursor);
  // A line edit has no clicked signal, so the form watches its mouse events and opens the mail
  // link from eventFilter.
  Email->installEventFilter(this);
  main->addWidget(GroupBox1, row++, 0, 1, 2);
  main->setRowStretch(row, 1);
  Pages->addTab(MainPage, "Main");

  // ---- Comment page ----
  CommentPage = new QWidget;
  CommentPage->setObjectName("CommentPage");
  auto* commentLayout = new QVBoxLayout(CommentPage);
  EComment = new QPlainTextEdit(CommentPage);
  EComment->setObjectName("EComment");
  commentLayout->addWidget(EComment);
  // The memo is the current language's only store while it is current.
  connect(EComment, &QPlainTextEdit::textChanged, this, [this] {
    TableCommentMemo.clear();
    const QString text = EComment->toPlainText();
    // Splitting an empty string would give one empty line, so an empty box is stored as no lines
    // at all. Blank lines inside a text are kept: "a", a blank line and "b" give three entries.
    if (!text.isEmpty())
      for (const QString& l : text.split(QLatin1Char('\n'))) TableCommentMemo.push_back(s(l));
  });
  Pages->addTab(CommentPage, "Comment");

  // ---- Groups page ----
  GroupsPage = new QWidget;
  GroupsPage->setObjectName("GroupsPage");
  auto* groups = new QVBoxLayout(GroupsPage);
  auto* visible = new QHBoxLayout;
  visible->addWidget(label(GroupsPage, "LVisibleGroup"));
  EVisibleGroup = new TDropDownBox(GroupsPage);
  EVisibleGroup->setObjectName("EVisibleGroup");
  EVisibleGroup->setEditable(true);
  KeepTypedText(EVisibleGroup);
  // Sorted when it drops down; Enter adds nothing to the list.
  EVisibleGroup->setInsertPolicy(QComboBox::NoInsert);
  static_cast<TDropDownBox*>(EVisibleGroup)->onDropDown = [this] { EVisibleGroupDropDown(); };
  connect(EVisibleGroup, &QComboBox::editTextChanged, this, [] { ActiveFormId = 11; });
  visible->addWidget(EVisibleGroup, 1);
  VisibleGroupX = new QPushButton("X", GroupsPage);
  VisibleGroupX->setObjectName("VisibleGroupX");
  VisibleGroupX->setFixedWidth(28);
  connect(VisibleGroupX, &QPushButton::clicked, this, &TForm11::VisibleGroupXClick);
  visible->addWidget(VisibleGroupX);
  groups->addLayout(visible);
  // The later casts of Tree to DialogTree rely on this object being the one stored there.
  auto* tree = new DialogTree(GroupsPage);
  Tree = tree;
  Tree->setObjectName("Tree");
  Tree->setHeaderHidden(true);
  Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Tree->setDragDropMode(QAbstractItemView::DragDrop);
  Tree->setDefaultDropAction(Qt::MoveAction);
  Tree->setContextMenuPolicy(Qt::CustomContextMenu);
  groups->addWidget(Tree, 1);
  TePopupMenu2 = new QMenu(Tree);
  TePopupMenu2->setObjectName("TePopupMenu2");
  AddGroup1 = action(TePopupMenu2, "AddGroup1", "Add", QKeySequence(Qt::Key_Insert));
  RenameGroup1 = action(TePopupMenu2, "RenameGroup1", "Rename", QKeySequence(Qt::Key_Return));
  DeleteGroup1 = action(TePopupMenu2, "DeleteGroup1", "Delete", QKeySequence(Qt::Key_Delete));
  // The keys work while the tree has the focus, with or without the menu open.
  Tree->addActions({AddGroup1, RenameGroup1, DeleteGroup1});
  connect(Tree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TePopupMenu2->popup(Tree->viewport()->mapToGlobal(at)); });
  connect(AddGroup1, &QAction::triggered, this, &TForm11::AddDialogGroup);
  connect(RenameGroup1, &QAction::triggered, this, &TForm11::EditDialogGroupName);
  connect(DeleteGroup1, &QAction::triggered, this, &TForm11::DeleteDialogGroup);
  connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this] { EditDialogGroupName(); });
  connect(Tree, &QTreeWidget::currentItemChanged, this, [this] { TreeChange(); });
  // itemChanged comes for a change made by code as well as for a finished name edit, so code that
  // alters items in the tree has to block Tree's signals, or TreeEdited checks that change like a
  // typed name.
  connect(Tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { TreeEdited(item); });
  Pages->addTab(GroupsPage, "Groups");

  // ---- Emulator page ----
  EmulatorPage = new QWidget;
  EmulatorPage->setObjectName("EmulatorPage");
  auto* emul = new QGridLayout(EmulatorPage);
  UseEmulator = new QCheckBox(EmulatorPage);
  UseEmulator->setObjectName("UseEmulator");
  // clicked comes only from the user, unlike toggled. The setChecked call in showData therefore
  // does not mark the table as changed.
  connect(UseEmulator, &QCheckBox::clicked, this, &TForm11::UseEmulatorClick);
  emul->addWidget(UseEmulator, 0, 0, 1, 2);
  auto* systems = new TDropDownBox(EmulatorPage);
  GameSystem = systems;
  GameSystem->setObjectName("GameSystem");
  systems->onDropDown = [this] { GameSystemDropDown(); };
  // activated is likewise raised by a user's choice and not by setCurrentIndex, so filling the
  // lists does not start GameSystemChange or EmulatorChange.
  connect(GameSystem, &QComboBox::activated, this, &TForm11::GameSystemChange);
  emul->addWidget(label(EmulatorPage, "LGameSystem"), 1, 0);
  emul->addWidget(GameSystem, 1, 1);
  auto* emulators = new TDropDownBox(EmulatorPage);
  Emulator = emulators;
  Emulator->setObjectName("Emulator");
  emulators->onDropDown = [this] { EmulatorDropDown(); };
  connect(Emulator, &QComboBox::activated, this, &TForm11::EmulatorChange);
  emul->addWidget(label(EmulatorPage, "LEmulator"), 2, 0);
  emul->addWidget(Emulator, 2, 1);
  emul->addWidget(label(EmulatorPage, "LEmulatorMemoryMap"), 3, 0, 1, 2);
  EmulGrid1 = new QTableWidget(0, 5, EmulatorPage);
  EmulGrid1->setObjectName("EmulGrid1");
  EmulGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  EmulGrid1->verticalHeader()->hide();
  EmulGrid1->verticalHeader()->setDefaultSectionSize(16);
  emul->addWidget(EmulGrid1, 4, 0, 1, 2);
  emul->setRowStretch(4, 1);
  emul->setColumnStretch(1, 1);
  Pages->addTab(EmulatorPage, "Emulator");

  // ---- Signatures page ----
  SignaturesPage = new TSignaturePage;
  SignaturesPage->setObjectName("SignaturesPage");
  Pages->addTab(SignaturesPage, "Signatures");
  // The editor's row is in the grid only: a refill at the next activation
  // would drop it with the window's other unsaved edits.
  connect(SignaturesPage, &TSignaturePage::SignatureRowWritten, this, [this] { NotUpdate = true; });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  OK = new QPushButton("OK", this);
  OK->setObjectName("OK");
  OK->setDefault(true);
  Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("Cancel");
  buttons->addWidget(OK);
  buttons->addWidget(Cancel);
  layout->addLayout(buttons);
  connect(OK, &QPushButton::clicked, this, &TForm11::OKClick);
  connect(Cancel, &QPushButton::clicked, this, &TForm11::CancelClick);
  NotUpdate = false;
}

TForm11::~TForm11() {
  // A window constructed later may have taken over the pointer, and that one must stay reachable.
  if (Form11 == this) Form11 = nullptr;
}

void TForm11::ShowTableInfoDialog() {
  // Filled here, since a window manager may refuse the activation; the
  // activation asked for (inside these calls or later) need not fill again,
  // as a fill may hash the executable. Leaving the window drops the skip, and
  // so does a short wait: an activation refused now and given much later (the
  // table may have changed meanwhile) fills again.
  skipNextActivationFill();
  show();
  raise();
  activateWindow();
  FormActivate();
}

// Arms a skip that works once. It ends with the next activation, when the window loses activation
// or is hidden, or after 500 ms, whichever comes first. The timer is bound to this window, so it
// does not fire after the window is destroyed.
void TForm11::skipNextActivationFill() {
  m_filledByShow = true;
  QTimer::singleShot(500, this, [this] { m_filledByShow = false; });
}

void TForm11::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Qt sends this event both for gaining and for losing activation; isActiveWindow tells the two
  // apart.
  if (event->type() != QEvent::ActivationChange) return;
  if (!isActiveWindow()) {
    m_filledByShow = false;  // a later activation fills again
    return;
  }
  if (m_filledByShow) {
    m_filledByShow = false;
    // Only the fill is skipped. The window has still become the active one and has to say so.
    ActiveFormId = 11;
    return;
  }
  FormActivate();
}

void TForm11::hideEvent(QHideEvent* event) {
  m_filledByShow = false;
  // The signature editor works on this window's grid: left open, its OK
  // would bring back this session's edits over whatever table comes next.
  if (Form34 && Form34->Page == SignaturesPage) Form34->hide();
  QDialog::hideEvent(event);
}

bool TForm11::eventFilter(QObject* watched, QEvent* event) {
  // The release is only observed and still reaches the box, so selecting and copying the address
  // keep working.
  if (watched == Email && event->type() == QEvent::MouseButtonRelease) Edit1Click();
  return QDialog::eventFilter(watched, event);
}

// Escape and the title bar's close button end in reject, so they take the same way out as the
// Cancel button.
void TForm11::reject() { CancelClick(); }

void TForm11::FormActivate() {
  ActiveFormId = 11;
  // m_busy is set while a store, a language deletion or the mail question is running. Those may
  // put up windows of their own, and coming back from one must not overwrite what the user typed.
  if (!m_busy) FillTableInfoDialog();
}

void TForm11::FillTableInfoDialog() {
  // While the signature editor is open on the page, coming back to this
  // window must not rebuild the rows under it (it would close with what was
  // typed): the window is kept as after the editor's OK.
  const bool editorOpen = Form34 && Form34->isVisible() && Form34->Page == SignaturesPage;
  if (NotUpdate || editorOpen) {
    // The kept dialog's tree must not outlive the groups it shows; the
    // user's other edits in it stay.
    int current = -1;
    // Takes the tree as it now stands, with the user's moves and new nodes, and lets the table
    // logic bring it up to date. It is rebuilt only if that returns true; otherwise the items stay
    // untouched.
    TDialogGroupTree nodes = TreeNodes(&current);
    if (RefreshKeptDialogTree(nodes, current)) showTree(nodes, current);
    return;
  }
  ::FillTableInfoDialog(m_data, *m_host);
  showData();
}

// Copies m_data into the controls. The emulator controls are switched only after UseEmulator has
// its new state, and fitToTexts comes last because it measures the texts set before it.
void TForm11::showData() {
  const TTableInfoDialogData& d = m_data;
  for (QLineEdit* e : {GameName, eVersion}) paintInput(e, true);
  // Text boxes become read-only, so their content can still be selected and copied. The combo box
  // and the check box have no such state and are disabled instead.
  FileName->setReadOnly(!d.DeveloperFieldsEditable);
  eMD5->setReadOnly(!d.DeveloperFieldsEditable);
  paintInput(FileName, d.DeveloperFieldsEditable);
  paintInput(eMD5, d.DeveloperFieldsEditable);
  TargetObject->setEnabled(d.DeveloperFieldsEditable);
  AutoApplyTheOffset->setEnabled(d.DeveloperFieldsEditable);
  paintInput(EComment, true);
  FileName->setText(q(d.FileName));
  GameName->setText(q(d.GameName));
  eMD5->setText(q(d.MD5));
  eVersion->setText(q(d.Version));
  UserName->setText(q(d.UserName));
  SDate->setText(q(d.Date));
  OS->setText(q(d.OS));
  Location->setText(q(d.Location));
  Email->setText(q(d.Email));
  for (QLineEdit* e : {UserName, Email, Location, SDate, OS}) paintInput(e, false);
  // A text longer than its box shows from its start.
  for (QLineEdit* e : {FileName, GameName, eMD5, eVersion, UserName, SDate, OS, Location, Email}) e->setCursorPosition(0);
  if (auto* l = GroupBox1->findChild<QLabel*>("LEmail")) l->setText(q(LanText(107)));
  {
    const QSignalBlocker block(EVisibleGroup);
    EVisibleGroup->setEditText(q(d.VisibleGroupText));
  }
  TargetObject->setCurrentIndex(d.TargetObjectItem);
  {
    const QSignalBlocker block(ELanguage);
    setList(ELanguage, d.Languages, d.LanguageIndex);
    // Set after the list, because selecting an entry replaces the box's text, and the text to show
    // need not be one of the entries.
    ELanguage->setEditText(q(d.LanguageText));
  }
  SaveTableInUnicode->setChecked(d.SaveTableInUnicode);
  UseEmulator->setChecked(d.UseEmulator);
  AutoApplyTheOffset->setChecked(d.AutoApplyTheOffset);
  showEmulatorLists();
  showEmulatorMap();
  showTree(d.Tree, d.SelectedNode);
  {
    // With signals on, setPlainText would run the textChanged handler, which clears
    // TableCommentMemo and writes it again from the box.
    const QSignalBlocker block(EComment);
    QStringList lines;
    for (const std::string& l : d.Comment) lines << q(l);
    EComment->setPlainText(lines.join(QLatin1Char('\n')));
  }
  Pages->setTabText(Pages->indexOf(CommentPage), q(d.CommentCaption));
  Pages->setTabText(Pages->indexOf(SignaturesPage), q(d.SignaturesCaption));
  Pages->setTabText(Pages->indexOf(GroupsPage), q(d.GroupsCaption));
  Pages->setTabText(Pages->indexOf(EmulatorPage), q(d.EmulatorCaption));
  UpdateEmulatorControls();
  fitToTexts();
}

void TForm11::fitToTexts() {
  // The author's system text shows whole (the window grows for it, within
  // the screen, and the tool tip holds it), and the emulator map's columns
  // fit their titles and cells.
  OS->setToolTip(OS->text());
  for (int col = 0; col < EmulGrid1->columnCount(); ++col) {
    // A column without any cell text passes 0 as its content width.
    int content = 0;
    for (int r = 0; r < EmulGrid1->rowCount(); ++r)
      if (const QTableWidgetItem* item = EmulGrid1->item(r, col))
        content = std::max(content, TextCellWidth(EmulGrid1->font(), item->text()));
    FitColumn(EmulGrid1, col, EmulGrid1->columnWidth(col), content);
  }
  // A hidden window may not have its final layout yet, so the width of OS would mean little.
  // showEvent does the growing in that case.
  if (isVisible()) growForSystemText();
}

void TForm11::growForSystemText() {
  // Laid out, the box's own width tells how much the window lacks.
  if (layout()) layout()->activate();
  const int lacking = LineEditWidthFor(OS, OS->text()) - OS->width();
  if (lacking <= 0) return;
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // At most nine tenths of the screen's usable width. On 1920 pixels that is 1728: a window of 560
  // that lacks 1300 grows to 1728, not to 1860. One already wider than the limit is left alone, so
  // this never shrinks the window.
  const int most = screen ? screen->availableGeometry().width() * 9 / 10 : width() + lacking;
  if (width() < most) resize(std::min(most, width() + lacking), height());
}

void TForm11::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  growForSystemText();
}

// Rebuilds the tree from a flat list in which Parent is an index into the same list, or negative
// for a top-level node. For A with child B and then C, the parents are -1, 0 and -1. The selected
// node is given as an index too, and a negative one leaves no current item.
void TForm11::showTree(const TDialogGroupTree& tree, int selected) {
  // Otherwise clearing the tree and setting its current item would run TreeChange and overwrite
  // the group box's text.
  const QSignalBlocker block(Tree);
  Tree->clear();
  std::vector<QTreeWidgetItem*> items;
  items.reserve(tree.size());
  for (const TDialogGroupNode& n : tree) {
    // A parent has to come before its children in the list: only the items made so far are in the
    // vector.
    QTreeWidgetItem* parent = n.Parent >= 0 ? items[static_cast<std::size_t>(n.Parent)] : nullptr;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(Tree);
    item->setText(0, q(n.Text));
    setNodeData(item, n.Group, n.Serial);
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    items.push_back(item);
  }
  Tree->expandAll();
  Tree->setCurrentItem(selected >= 0 ? items[static_cast<std::size_t>(selected)] : nullptr);
}

// The reverse of showTree: walks depth first and records each node before its children, so a
// parent's index is always lower than theirs, as showTree needs. If current is given, it receives
// the index of the selected node, or -1 if there is none.
TDialogGroupTree TForm11::TreeNodes(int* current) const {
  TDialogGroupTree tree;
  if (current) *current = -1;
  // A lambda cannot call itself by name, so it is handed to itself as the first argument.
  auto walk = [&](auto& self, QTreeWidgetItem* item, int parent) -> void {
    const int index = static_cast<int>(tree.size());
    tree.push_back({s(item->text(0)), groupOf(item), parent, serialOf(item)});
    if (current && item == Tree->currentItem()) *current = index;
    for (int i = 0; i < item->childCount(); ++i) self(self, item->child(i), index);
  };
  for (int i = 0; i < Tree->topLevelItemCount(); ++i) walk(walk, Tree->topLevelItem(i), -1);
  return tree;
}

void TForm11::showEmulatorLists() {
  setList(GameSystem, m_data.GameSystems, m_data.GameSystemIndex);
  setList(Emulator, m_data.Emulators, m_data.EmulatorIndex);
}

void TForm11::showEmulatorMap() {
  const auto& rows = m_data.EmulRows;
  EmulGrid1->clearContents();
  // The grid follows the row count of the data, and each row has to supply all five texts. The
  // table widget owns the items put into it.
  EmulGrid1->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    for (int c = 0; c < 5; ++c)
      EmulGrid1->setItem(r, c, new QTableWidgetItem(q(rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])));
  EmulGrid1->clearSelection();
}

// Takes back what the user can change. The comment is missing because TableCommentMemo already has
// it, and the signature rows because the host fetches them from their page. Fields that are
// read-only outside developer mode are read as well and then return the value they were filled
// with.
void TForm11::collectData() {
  TTableInfoDialogData& d = m_data;
  d.GameName = s(GameName->text());
  d.FileName = s(FileName->text());
  d.MD5 = s(eMD5->text());
  d.Version = s(eVersion->text());
  d.SaveTableInUnicode = SaveTableInUnicode->isChecked();
  d.AutoApplyTheOffset = AutoApplyTheOffset->isChecked();
  d.UseEmulator = UseEmulator->isChecked();
  d.LanguageText = s(ELanguage->currentText());
  d.TargetObjectItem = TargetObject->currentIndex();
  d.VisibleGroupText = s(EVisibleGroup->currentText());
  d.Tree = TreeNodes(&d.SelectedNode);
  d.GameSystemIndex = GameSystem->currentIndex();
  d.GameSystemText = s(GameSystem->currentText());
  d.EmulatorIndex = Emulator->currentIndex();
  d.EmulatorText = s(Emulator->currentText());
}

void TForm11::OKClick() {
  auto* tree = static_cast<DialogTree*>(Tree);
  // Ends an open name edit first, so that collectData reads the new name from the tree and not the
  // old one.
  tree->finishEdit();
  // The store may need to show something to the user; the return from that must not refill the
  // controls in the middle of it.
  m_busy = true;
  collectData();
  StoreTableInfoDialog(m_data, *m_host);
  m_busy = false;
  hide();
}

void TForm11::CancelClick() {
  // The controls are not collected, so edits that exist only in them do not reach the table.
  CancelTableInfoDialog();
  hide();
}

// ---- Languages ----

void TForm11::ELanguageDropDown() {
  ActiveFormId = 71;
  // Refilling the list replaces the box's text, so what the user typed is remembered here and put
  // back at the end.
  const QString text = ELanguage->currentText();
  std::vector<std::string> names;
  for (int i = 0; i < TableLanguages.LanguageNumber && i < kMaxLanguages; ++i)
    names.push_back(TableLanguages.LanguageName[static_cast<std::size_t>(i)]);
  const QSignalBlocker block(ELanguage);
  setList(ELanguage, names, ELanguage->findText(text));
  ELanguage->setEditText(text);
}

void TForm11::DeleteLan1Click() {
  // Keeps an activation during the deletion from refilling the window halfway. The refill is done
  // once, afterwards, and only if a language was really deleted.
  m_busy = true;
  const bool deleted = DeleteDialogLanguage(s(ELanguage->currentText()), *m_host);
  m_busy = false;
  if (deleted) FillTableInfoDialog();
}

// ---- Groups ----

void TForm11::EVisibleGroupDropDown() {
  ActiveFormId = 72;
  const QString text = EVisibleGroup->currentText();
  std::vector<std::string> names = Groups.GetGroupList();
  // The order is for this list only: names is a local copy, and no entry is selected (-1), so
  // sorting cannot change the visible group. The text typed so far goes back into the box.
  std::sort(names.begin(), names.end());
  const QSignalBlocker block(EVisibleGroup);
  setList(EVisibleGroup, names, -1);
  EVisibleGroup->setEditText(text);
}

void TForm11::VisibleGroupXClick() { EVisibleGroup->setEditText(QString()); }

void TForm11::TreeChange() {
  QTreeWidgetItem* item = Tree->currentItem();
  // There is no current item once the tree has been emptied or its node deleted; the box then
  // keeps its text.
  if (!item) return;
  // A group freed since the tree was filled is not followed.
  const GroupElem g = DialogNodeGroup({std::string(), groupOf(item), -1, serialOf(item)});
  // A live group shows the name the group list holds. A node without one, such as a node just
  // added here or one whose group has been freed, shows its own text.
  EVisibleGroup->setEditText(g ? q(Groups.GetName(g)) : item->text(0));
}

// Checks a finished name edit against the names of all other nodes, at every level. A refused name
// is taken back before the message appears; an accepted one goes into the group box too.
void TForm11::TreeEdited(QTreeWidgetItem* item) {
  if (!item) return;
  std::vector<std::string> others;
  for (QTreeWidgetItemIterator it(Tree); *it; ++it)
    if (*it != item) others.push_back(s((*it)->text(0)));
  if (const std::string refusal = GroupNameRefusal(s(item->text(0)), others); !refusal.empty()) {
    {
      // Writing the old name back raises itemChanged again, which would start this check a second
      // time.
      const QSignalBlocker quiet(Tree);
      item->setText(0, m_nameBeforeEdit);
    }
    ShowMessageForm(LanText(407), refusal, false);
    return;
  }
  EVisibleGroup->setEditText(item->text(0));
}

bool TForm11::editing() const { return static_cast<const DialogTree*>(Tree)->editing(); }

void TForm11::EditDialogGroupName() {
  QTreeWidgetItem* item = Tree->currentItem();
  if (!item) return;
  // The same command ends a running edit, so Enter both opens and closes the name editor.
  if (editing()) {
    static_cast<DialogTree*>(Tree)->finishEdit();
    return;
  }
  // Set when the edit begins, so the table counts as changed even if the name ends up the same.
  TTableInfo.WasChanged = true;
  // Has to be stored before the editor opens: TreeEdited puts this text back when the new name is
  // refused.
  m_nameBeforeEdit = item->text(0);
  Tree->editItem(item, 0);
}

void TForm11::DeleteDialogGroup() {
  QTreeWidgetItem* item = Tree->currentItem();
  if (editing() || !item) return;
  TTableInfo.WasChanged = true;
  int current = -1;
  // A flat copy used only to learn whether the node could be removed. The visible tree changes
  // through the deletion of the item below.
  TDialogGroupTree nodes = TreeNodes(&current);
  // The current node goes, and the box named it.
  const bool removed = RemoveDialogNode(nodes, current);
  // Deleting the current item makes Qt choose another one, and TreeChange would then write that
  // neighbour's name into the group box.
  const QSignalBlocker block(Tree);
  // The item's children are destroyed with it, and it takes itself out of the tree.
  delete item;
  Tree->setCurrentItem(nullptr);
  if (removed) EVisibleGroup->setEditText(QString());
}

void TForm11::AddDialogGroup() {
  if (editing()) return;
  TTableInfo.WasChanged = true;
  // Made without a parent, so the text and data set below raise no itemChanged. It joins the tree
  // only when complete, always at the top level.
  auto* item = new QTreeWidgetItem;
  item->setText(0, q(NewDialogGroupText(TreeNodes())));
  // No group exists for the new node yet, hence the null handle and serial 0.
  setNodeData(item, nullptr, 0);
  item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
  const QSignalBlocker block(Tree);
  Tree->addTopLevelItem(item);
}

// ---- Emulator page ----

void TForm11::UseEmulatorClick() {
  TTableInfo.WasChanged = true;
  UpdateEmulatorControls();
}

void TForm11::UpdateEmulatorControls() {
  const bool on = UseEmulator->isChecked();
  // The colours follow the enabled state: input colour while the emulator is in use, main colour
  // otherwise.
  for (QWidget* w : std::initializer_list<QWidget*>{GameSystem, Emulator, EmulGrid1}) {
    w->setEnabled(on);
    paintInput(w, on);
  }
}

void TForm11::GameSystemDropDown() {
  ActiveFormId = 73;
  std::vector<std::string> systems = DialogEmulSystems();
  std::sort(systems.begin(), systems.end());
  // Looked up after sorting, since sorting moves the entries: from "B", "A" with "B" shown, the
  // sorted list has it at index 1. A text that is not in the list selects nothing.
  const auto at = std::find(systems.begin(), systems.end(), s(GameSystem->currentText()));
  setList(GameSystem, systems, at == systems.end() ? -1 : static_cast<int>(at - systems.begin()));
}

void TForm11::GameSystemChange() {
  ActiveFormId = 11;
  if (!DialogFilled) return;
  // The logic reads the chosen system from m_data, so it goes there first. The call leaves the
  // matching emulators, their index and the memory map in m_data, and the two calls after it show
  // them.
  m_data.GameSystemText = s(GameSystem->currentText());
  DialogGameSystemChanged(m_data);
  setList(Emulator, m_data.Emulators, m_data.EmulatorIndex);
  showEmulatorMap();
  // Takes the keyboard away from the box, so a following arrow key does not change the choice just
  // made.
  OK->setFocus();
}

void TForm11::EmulatorDropDown() {
  ActiveFormId = 74;
  // Copied even if the list is still good, so that m_data holds the shown texts either way.
  m_data.GameSystemText = s(GameSystem->currentText());
  m_data.EmulatorText = s(Emulator->currentText());
  // The list is rebuilt only after something made it out of date; otherwise it drops down as it
  // is.
  if (!EmulatorListStale) return;
  DialogEmulatorDropDown(m_data);
  setList(Emulator, m_data.Emulators, m_data.EmulatorIndex);
}

void TForm11::EmulatorChange() {
  ActiveFormId = 11;
  if (!DialogFilled) return;
  m_data.GameSystemText = s(GameSystem->currentText());
  m_data.EmulatorText = s(Emulator->currentText());
  DialogEmulatorChanged(m_data);
  // The choice of an emulator changes only the memory map, so both lists stay as they are.
  showEmulatorMap();
  OK->setFocus();
}

// ---- The author's mail link ----

void TForm11::Edit1Click() {
  // Built from the address stored with the table, not from the text in the box. The current game's
  // name becomes the subject.
  const QUrl link = TableAuthorMailLink(TTableInfo.Email, CurrentGameName());
  if (link.isEmpty()) return;
  // The address comes from a table file: the user sees it before anything opens.
  // Coming back from the question is no new visit: what was typed stays.
  m_busy = true;
  const bool yes = AskQuestion(LanText(107), TrimBlanks(TTableInfo.Email));
  m_busy = false;
  // The activation that follows the question may arrive only after m_busy is cleared. The skip
  // covers that case, so the fields are not refilled.
  skipNextActivationFill();
  // The desktop's opener, never with root's rights.
  std::string failure;
  // A "no" ends here without a message. After a "yes", any result other than 0 means the opener
  // failed, and its text is shown.
  if (yes && plat::OpenOnDesktop(link.toString(QUrl::FullyEncoded).toStdString(), plat::OpenerTarget::Link,
                                 &failure) != 0)
    ShowMessageForm(LanText(97), failure, false);
}
