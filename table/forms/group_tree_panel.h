#pragma once
// The main window's group tree panel (caption, tree, popup menu), the edge
// strip that resizes it, and the visible-group panel above the grid. They
// show the nodes of table/group_tree.h and pass every action to it.
#include <QFrame>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <string>

#include "views/forms/drop_down_box.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
struct TGroupTreeNode;

// The tree view `Tree`: drags move nodes while they pass over the tree.
// A tree whose node texts are group names the user edits in place.
class TNameTree : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  bool editing() const { return state() == QAbstractItemView::EditingState; }
  // Ends the open edit and keeps its text.
  void finishEdit();
};

class TGroupTreeWidget : public TNameTree {
  Q_OBJECT
 public:
  explicit TGroupTreeWidget(QWidget* parent = nullptr);
  // A drag of this tree's selected node is over the point (viewport
  // coordinates); called by the drag events and by tests.
  void dragOverAt(const QPoint& pos);

 protected:
  void startDrag(Qt::DropActions supported) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

class TGroupTreePanel : public QWidget {
  Q_OBJECT
 public:
  explicit TGroupTreePanel(QWidget* parent = nullptr);

  QLabel* LGroupsTree = nullptr;
  TGroupTreeWidget* Tree = nullptr;
  QMenu* TreePopupMenu = nullptr;
  QAction* RenameGroup2 = nullptr;
  QAction* AddGroup2 = nullptr;
  QAction* DeleteGroup2 = nullptr;
  QAction* ShowAllEntries = nullptr;

  // Shows the nodes of GroupTree again, the selected one current.
  void ShowNodes();
  void RenameGroup2Click();
  void AddGroup2Click();
  void DeleteGroup2Click();
  // No group chosen: the grid shows every entry again.
  void ShowAllEntriesClick();

  static TGroupTreeNode* NodeOf(QTreeWidgetItem* item);
  QTreeWidgetItem* ItemOf(const TGroupTreeNode* node) const;

 private:
  void syncEditing();
};

// The strip between the tree and the grid; dragging it resizes the panel.
class TGroupTreeEdge : public QFrame {
  Q_OBJECT
 public:
  explicit TGroupTreeEdge(QWidget* parent = nullptr);
  std::function<int()> side;
  std::function<int()> width;
  std::function<int()> gridWidth;
  std::function<void(int)> setWidth;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The editable box `EVisibleGroup`: its list is made when it drops down.
class TVisibleGroupBox : public TDropDownBox {
  Q_OBJECT
 public:
  explicit TVisibleGroupBox(QWidget* parent = nullptr);
  // The list as it drops down (also for tests, which do not open popups).
  void fillList();
};

class TVisibleGroupPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TVisibleGroupPanel(QWidget* parent = nullptr);
  QLabel* LVisibleGroup = nullptr;
  TVisibleGroupBox* EVisibleGroup = nullptr;
  QPushButton* X = nullptr;
  // The text set by the program; it applies nothing.
  void SetText(const std::string& text);
  void SetPanelHeight(int height);

 protected:
  // Enter in the box's text applies it.
  bool eventFilter(QObject* watched, QEvent* event) override;
};
