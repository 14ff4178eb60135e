/*
 * Shows the tree of groups, the edge that resizes it and the box that filters by visible group,
 * and hands user input to functions that work on the shared GroupTree state. Tree items are
 * disposable: ShowNodes rebuilds them from GroupTree.Roots, and each item carries a raw pointer to
 * its node. Tree commands first copy the widget's editing state into GroupTree.Editing, so the
 * logic decides on the current state. Rebuilds block the tree's signals and raise TreeFilling, so
 * that programmatic changes do not come back as user edits.
 */
#include "table/forms/group_tree_panel.h"

#include <QAction>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/services.h"
#include "table/group_tree.h"
#include "views/forms/history_box.h"
#include "views/forms/qt_text.h"

namespace {

constexpr char kNodeMime[] = "application/x-korvanta-group-node";

using qt_text::q;

// The panel's rebuild keeps the tree's handlers quiet, also inside a
// change of the logic that set the flag itself.
struct QuietTree {
  // The old value is kept for nesting: if TreeFilling was already true, it is still true after
  // this object goes, where a plain reset to false would wake the handlers in the middle of the
  // outer change.
  QuietTree() : was(TreeFilling) { TreeFilling = true; }
  ~QuietTree() { TreeFilling = was; }
  QuietTree(const QuietTree&) = delete;
  QuietTree& operator=(const QuietTree&) = delete;
  bool was;
};

// Recursion builds the whole subtree under one item. The node pointer is stored as an integer and
// owns nothing, so an item must not outlive its node: NodeOf would return a dangling pointer.
QTreeWidgetItem* makeItem(TGroupTreeNode* node) {
  auto* item = new QTreeWidgetItem(QStringList{q(node->Text)});
  item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
                 Qt::ItemIsDropEnabled);
  for (const auto& child : node->Children) item->addChild(makeItem(child.get()));
  return item;
}

// The walk starts at w itself and climbs the parents. Null means that no panel encloses the
// widget, so callers test the result.
TGroupTreePanel* panelOf(QWidget* w) {
  for (QWidget* p = w; p; p = p->parentWidget())
    if (auto* panel = qobject_cast<TGroupTreePanel*>(p)) return panel;
  return nullptr;
}

}  // namespace

TGroupTreeWidget::TGroupTreeWidget(QWidget* parent) : TNameTree(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Editing starts only through the rename command (Enter, double click).
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDropIndicatorShown(false);
}

// Commit must come before close: it writes the editor's text into the item, which raises
// itemChanged and so reaches TreeEdited. NoHint closes the editor without opening one on a
// neighbouring item.
void TNameTree::finishEdit() {
  if (!editing()) return;
  // The current item's editor, whichever window has the keyboard focus.
  QWidget* editor = indexWidget(currentIndex());
  if (!editor) return;
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Below the last node the target is null. When TreeDragOver returns true the tree is redrawn
// during the drag, which deletes every item, so item must not be used after ShowNodes.
void TGroupTreeWidget::dragOverAt(const QPoint& pos) {
  QTreeWidgetItem* item = itemAt(pos);
  if (TreeDragOver(item ? TGroupTreePanel::NodeOf(item) : nullptr, true))
    if (TGroupTreePanel* panel = panelOf(this)) panel->ShowNodes();
}

void TGroupTreeWidget::mousePressEvent(QMouseEvent* event) {
  // Below the last node: no group chosen, every entry shown.
  if (event->button() == Qt::LeftButton && !itemAt(event->position().toPoint()) && !editing()) {
    if (TGroupTreePanel* panel = panelOf(this)) {
      panel->ShowAllEntriesClick();
      return;
    }
  }
  TNameTree::mousePressEvent(event);
}

void TGroupTreeWidget::startDrag(Qt::DropActions) {
  // Only the node's identity travels; the move happens while it passes over
  // the tree, so nothing is removed when the drag ends.
  auto* data = new QMimeData;
  // The payload is empty: the format name alone marks the drag, and dragEnterEvent asks only for
  // that format and for this widget as the source.
  data->setData(QString::fromLatin1(kNodeMime), QByteArray());
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  // This call blocks until the drag ends. After a drop on this tree TreeDragEnd therefore runs
  // twice, first from dropEvent and then below.
  drag->exec(Qt::MoveAction);
  // Also a drag given up outside the tree may have moved nodes on its way.
  TreeDragEnd();
}

void TGroupTreeWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (event->source() == this && event->mimeData()->hasFormat(QString::fromLatin1(kNodeMime)))
    event->acceptProposedAction();
  else
    event->ignore();
}

void TGroupTreeWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (event->source() != this) {
    event->ignore();
    return;
  }
  dragOverAt(event->position().toPoint());
  event->acceptProposedAction();
}

void TGroupTreeWidget::dropEvent(QDropEvent* event) {
  // The last pass over the tree placed the node already.
  event->setDropAction(Qt::CopyAction);
  // Plain accept keeps the copy action set above; acceptProposedAction would put the proposed move
  // back. The base handler is not called, so Qt inserts no item of its own.
  event->accept();
  TreeDragEnd();
}

TGroupTreePanel::TGroupTreePanel(QWidget* parent) : QWidget(parent) {
  setObjectName("TreePanel");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  LGroupsTree = new QLabel(QStringLiteral("Groups"), this);
  LGroupsTree->setObjectName("LGroupsTree");
  LGroupsTree->setAlignment(Qt::AlignCenter);
  LGroupsTree->setFrameShape(QFrame::Panel);
  LGroupsTree->setFrameShadow(QFrame::Raised);
  LGroupsTree->setMinimumHeight(20);
  Tree = new TGroupTreeWidget(this);
  Tree->setObjectName("Tree");
  layout->addWidget(LGroupsTree);
  layout->addWidget(Tree, 1);

  TreePopupMenu = new QMenu(this);
  TreePopupMenu->setObjectName("TreePopupMenu");
  struct Item {
    QAction** action;
    const char* name;
    const char* caption;
    QKeySequence key;
    void (TGroupTreePanel::*handler)();
  };
  const Item items[] = {
      {&RenameGroup2, "RenameGroup2", "Rename", QKeySequence(Qt::Key_Return), &TGroupTreePanel::RenameGroup2Click},
      {&AddGroup2, "AddGroup2", "Add", QKeySequence(Qt::Key_Insert), &TGroupTreePanel::AddGroup2Click},
      {&DeleteGroup2, "DeleteGroup2", "Delete", QKeySequence(Qt::Key_Delete), &TGroupTreePanel::DeleteGroup2Click},
      // No numbered text names it; a click on the tree's empty space does the same.
      {&ShowAllEntries, "ShowAllEntries", "Show all entries", QKeySequence(), &TGroupTreePanel::ShowAllEntriesClick},
  };
  for (const Item& it : items) {
    QAction* a = TreePopupMenu->addAction(QString::fromUtf8(it.caption));
    a->setObjectName(it.name);
    a->setShortcut(it.key);
    // The keys act while the tree has the focus; an open editor keeps its own Enter.
    a->setShortcutContext(Qt::WidgetShortcut);
    // A widget shortcut works only on a widget that holds the action, so the tree needs it as well
    // as the menu.
    Tree->addAction(a);
    connect(a, &QAction::triggered, this, it.handler);
    *it.action = a;
  }
  Tree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Tree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { TreePopupMenu->popup(Tree->viewport()->mapToGlobal(pos)); });
  connect(Tree, &QTreeWidget::currentItemChanged, this,
          [](QTreeWidgetItem* current, QTreeWidgetItem*) { TreeChange(current ? NodeOf(current) : nullptr); });
  connect(Tree, &QTreeWidget::itemChanged, this, [](QTreeWidgetItem* item, int) {
    // Setting an item's text from code raises the same signal as a finished edit; the flag tells
    // the two apart.
    if (TreeFilling) return;
    TGroupTreeNode* node = NodeOf(item);
    const std::string refusal = TreeEdited(node, item->text(0).toStdString());
    if (refusal.empty() || !node) return;
    {
      // Putting the node's name back would raise itemChanged again and send it to TreeEdited as a
      // new edit. The block ends before the message, so the tree's signals work again while it is
      // shown.
      const QSignalBlocker quiet(item->treeWidget());
      item->setText(0, q(node->Text));
    }
    ShowMessageForm(LanText(407), refusal, false);
  });
  connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { RenameGroup2Click(); });
}

TGroupTreeNode* TGroupTreePanel::NodeOf(QTreeWidgetItem* item) {
  return item ? reinterpret_cast<TGroupTreeNode*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// Searches every item by pointer identity, so nodes with equal names are not confused. Null comes
// back for a null node or one that has no item.
QTreeWidgetItem* TGroupTreePanel::ItemOf(const TGroupTreeNode* node) const {
  if (!node) return nullptr;
  for (QTreeWidgetItemIterator it(Tree); *it; ++it)
    if (NodeOf(*it) == node) return *it;
  return nullptr;
}

void TGroupTreePanel::ShowNodes() {
  QuietTree quiet;
  const QSignalBlocker block(Tree);
  Tree->setUpdatesEnabled(false);
  // This deletes all items, so any item pointer held from before is invalid afterwards; the
  // selection is found again through GroupTree.Selected.
  Tree->clear();
  for (const auto& root : GroupTree.Roots) Tree->addTopLevelItem(makeItem(root.get()));
  Tree->expandAll();
  QTreeWidgetItem* current = ItemOf(GroupTree.Selected);
  Tree->setCurrentItem(current);
  if (current) current->setSelected(true);
  Tree->setUpdatesEnabled(true);
}

void TGroupTreePanel::syncEditing() { GroupTree.Editing = Tree->editing(); }

// One command both opens and closes the editor, depending on the step the logic returns. The
// second sync is needed because either step changes whether an editor is open.
void TGroupTreePanel::RenameGroup2Click() {
  syncEditing();
  switch (EditTreeGroupName()) {
    case TTreeEditStep::BeginEdit:
      if (QTreeWidgetItem* item = ItemOf(GroupTree.Selected)) Tree->editItem(item, 0);
      break;
    case TTreeEditStep::EndEdit:
      Tree->finishEdit();
      break;
    case TTreeEditStep::None:
      break;
  }
  syncEditing();
}

void TGroupTreePanel::AddGroup2Click() {
  syncEditing();
  AddTreeGroup();
}

void TGroupTreePanel::DeleteGroup2Click() {
  syncEditing();
  DeleteTreeGroup();
}

void TGroupTreePanel::ShowAllEntriesClick() {
  syncEditing();
  // An open name editor is left alone, and the choice of group stays as it is.
  if (GroupTree.Editing) return;
  ShowAllTreeEntries();
}

TGroupTreeEdge::TGroupTreeEdge(QWidget* parent) : QFrame(parent) {
  setObjectName("TreeEdge");
  setFrameShape(QFrame::VLine);
  setFixedWidth(6);
  setCursor(Qt::SplitHCursor);
}

void TGroupTreeEdge::mousePressEvent(QMouseEvent* event) {
  // Here width is a callback that hides QWidget::width, not the edge's own 6 pixels. A callback
  // that is not set counts as 0.
  TreeEdgeMouseDown(event->position().toPoint().x(), gridWidth ? gridWidth() : 0, width ? width() : 0);
}

void TGroupTreeEdge::mouseMoveEvent(QMouseEvent* event) {
  // Moves count only between a press that set TreeResizing and the release, and only with all
  // three callbacks present.
  if (!TreeResizing || !side || !width || !setWidth) return;
  const int next = TreeEdgeMouseMove(event->position().toPoint().x(), side(), width());
  if (next != width()) setWidth(next);
}

void TGroupTreeEdge::mouseReleaseEvent(QMouseEvent*) { TreeEdgeMouseUp(); }

TVisibleGroupBox::TVisibleGroupBox(QWidget* parent) : TDropDownBox(parent) {
  onDropDown = [this] { fillList(); };
  setEditable(true);
  KeepTypedText(this);
  setInsertPolicy(QComboBox::NoInsert);
  // The list keeps the groups' order.
  setDuplicatesEnabled(true);
}

// The order matters. With "Al" typed and the groups "Ammo" and "Health", clear empties the box,
// the first addItem makes "Ammo" current, index -1 drops it, and setEditText restores "Al". The
// blocker keeps these steps from reaching EVisibleGroupChange as typing.
void TVisibleGroupBox::fillList() {
  const std::vector<std::string> names = EVisibleGroupDropDown();
  const QSignalBlocker block(this);
  const QString text = currentText();
  clear();
  for (const std::string& n : names) addItem(q(n));
  setCurrentIndex(-1);
  setEditText(text);
}

TVisibleGroupPanel::TVisibleGroupPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("VisiblePanel");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  LVisibleGroup = new QLabel(QStringLiteral("Visible group:"), this);
  LVisibleGroup->setObjectName("LVisibleGroup");
  EVisibleGroup = new TVisibleGroupBox(this);
  EVisibleGroup->setObjectName("EVisibleGroup");
  X = new QPushButton(QStringLiteral("X"), this);
  X->setObjectName("X");
  X->setFixedWidth(25);
  layout->addWidget(LVisibleGroup);
  layout->addWidget(EVisibleGroup, 1);
  layout->addWidget(X);
  // A typed text and a picked item both change the box; after a drop-down
  // the first of them applies, the others find the flag cleared.
  connect(EVisibleGroup, &QComboBox::editTextChanged, this,
          [](const QString& text) { EVisibleGroupChange(text.toStdString()); });
  connect(EVisibleGroup, &QComboBox::currentTextChanged, this,
          [](const QString& text) { EVisibleGroupChange(text.toStdString()); });
  // The inner line edit has the keyboard focus, not the combo box, so the keys must be caught
  // there.
  EVisibleGroup->lineEdit()->installEventFilter(this);
  connect(X, &QPushButton::clicked, this, [] { XClick(); });
}

bool TVisibleGroupPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EVisibleGroup->lineEdit() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Both the main and the keypad Enter are passed on as key code 13. Returning true stops the
    // key here, so neither the line edit nor a parent acts on it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      EVisibleGroupKeyDown(13, EVisibleGroup->currentText().toStdString());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Text set from code must not pass for the user's typing, so the box's change signals are held
// back.
void TVisibleGroupPanel::SetText(const std::string& text) {
  const QSignalBlocker block(EVisibleGroup);
  EVisibleGroup->setEditText(q(text));
}

// Height 0 hides the panel, while 28, for example, fixes it at 28 pixels and shows it.
void TVisibleGroupPanel::SetPanelHeight(int height) {
  setFixedHeight(height);
  setVisible(height > 0);
}
