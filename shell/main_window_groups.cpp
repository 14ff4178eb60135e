// The main window's group panels: the tree of groups beside the table grid
// and the visible-group box above it.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "shell/main_window.h"
#include "table/group_tree.h"
#include "table/forms/group_tree_panel.h"
#include "table/forms/table_grid_widget.h"

// Lays the group tree, its edge and the table grid side by side, and lets the tree's width and
// side change later. CreateGroupPanels needs Grid2 made beforehand, because it moves the grid
// under the visible-group box; ConnectGroupPanels needs m_tableView, whose window callbacks it
// fills. Width changes go through SetTreePanelWidth, where zero means hidden.
QWidget* TForm1::CreateGroupPanels(QWidget* panel) {
  auto* body = new QWidget(panel);
  body->setObjectName("Panel3");
  m_groupRow = new QHBoxLayout(body);
  m_groupRow->setContentsMargins(0, 0, 0, 0);
  m_groupRow->setSpacing(0);
  TreePanel = new TGroupTreePanel(body);
  TreeEdge = new TGroupTreeEdge(body);
  m_gridSide = new QWidget(body);
  m_gridSide->setObjectName("GridSide");
  auto* column = new QVBoxLayout(m_gridSide);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  VisiblePanel = new TVisibleGroupPanel(m_gridSide);
  Grid2->setParent(m_gridSide);
  column->addWidget(VisiblePanel);
  column->addWidget(Grid2, 1);
  m_groupRow->addWidget(TreePanel);
  m_groupRow->addWidget(TreeEdge);
  m_groupRow->addWidget(m_gridSide, 1);
  TreeEdge->side = [this] { return m_treeSide; };
  TreeEdge->width = [this] { return TreePanelWidth(); };
  TreeEdge->gridWidth = [this] { return Grid2->width(); };
  TreeEdge->setWidth = [this](int width) {
    SetTreePanelWidth(width);
    KeepTreePanelWidth(width);
  };
  // Hidden until the settings place it.
  SetTreePanelWidth(0);
  VisiblePanel->SetPanelHeight(0);
  return body;
}

void TForm1::ConnectGroupPanels() {
  QtTableView::Window& window = m_tableView->window();
  window.showGroupTree = [this] {
    if (TreePanel) TreePanel->ShowNodes();
  };
  window.setVisibleGroupText = [this](const std::string& text) {
    if (VisiblePanel) VisiblePanel->SetText(text);
  };
}

// Reads the minimum width because setFixedWidth sets it at once, while width() waits for the
// layout. isHidden tests the panel's own flag, so the answer holds before the window is shown.
int TForm1::TreePanelWidth() const { return TreePanel && !TreePanel->isHidden() ? TreePanel->minimumWidth() : 0; }

// After 180 and then 0, the panel keeps its fixed width of 180 but is hidden, so TreePanelWidth
// answers 0.
void TForm1::SetTreePanelWidth(int width) {
  if (!TreePanel) return;
  const bool shown = width > 0;
  if (shown) TreePanel->setFixedWidth(width);
  TreePanel->setVisible(shown);
  TreeEdge->setVisible(shown);
}

void TForm1::ApplyGroupTreePlacement() {
  if (!TreePanel) return;
  const TGroupTreePlacement p = GroupTreePlacement(m_treeSide, TreePanelWidth());
  if (!p.changed) return;
  if (p.side != m_treeSide || p.width > 0) {
    m_treeSide = p.side == 2 ? 2 : 1;
    // Left: tree, edge, grid; right: grid, edge, tree.
    m_groupRow->removeWidget(TreePanel);
    m_groupRow->removeWidget(TreeEdge);
    m_groupRow->removeWidget(m_gridSide);
    const bool left = m_treeSide == 1;
    // Removing a widget drops its stretch but not its parent, so each is added again with its
    // factor: 1 for the grid side, which takes the spare width, 0 for the tree.
    m_groupRow->addWidget(left ? static_cast<QWidget*>(TreePanel) : m_gridSide, left ? 0 : 1);
    m_groupRow->addWidget(TreeEdge);
    m_groupRow->addWidget(left ? m_gridSide : static_cast<QWidget*>(TreePanel), left ? 1 : 0);
  }
  SetTreePanelWidth(p.width);
}

void TForm1::ApplyVisibleGroupPanel() {
  if (VisiblePanel) VisiblePanel->SetPanelHeight(VisibleGroupPanelHeight());
}

void TForm1::TakeBackGroupTree() { KeepTreePanelWidth(TreePanelWidth()); }
