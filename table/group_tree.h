#pragma once
// The main window's group tree and visible-group box, without widgets. The
// tree's nodes live here (GroupTree); the panel over them shows them and
// passes the user's actions on. The tree is where the user orders groups,
// so its order becomes the group list's order before the list is shown by
// the properties window or written to a file (RelinkGroupsInTreeOrder).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "table/groups.h"

struct TGroupTreeNode {
  std::string Text;          // the group's plain name when the node was made or renamed
  GroupElem Group = nullptr;  // the node's data
  std::uint64_t Serial = 0;   // Group's serial: the group is followed only while the list holds it
  TGroupTreeNode* Parent = nullptr;
  std::vector<std::unique_ptr<TGroupTreeNode>> Children;
};

class TGroupTree {
 public:
  std::vector<std::unique_ptr<TGroupTreeNode>> Roots;
  // The selected node, and whether its text is being edited (the panel keeps
  // this up to date before it calls in).
  TGroupTreeNode* Selected = nullptr;
  bool Editing = false;

  void Clear();
  bool Empty() const { return Roots.empty(); }
  // Top down with every branch open: each node, its children, its next sibling.
  std::vector<TGroupTreeNode*> PreOrder() const;
  TGroupTreeNode* NodeOf(GroupElem g) const;
  // Node is Root or lies below it.
  static bool InSubtree(const TGroupTreeNode* node, const TGroupTreeNode* root);
  // The node leaves its place and becomes the last child of NewParent
  // (nullptr: the last top-level node).
  void MoveNode(TGroupTreeNode* node, TGroupTreeNode* NewParent);
  TGroupTreeNode* AddNode(TGroupTreeNode* parent, const std::string& text, GroupElem group);
  // Removes a node with its descendants (the caller has dealt with their groups).
  void RemoveNode(TGroupTreeNode* node);
};

extern TGroupTree GroupTree;

// Set while the program rebuilds the tree or moves a dragged node: the
// tree's own change, addition, deletion and edit handlers do nothing then.
extern bool TreeFilling;
// The edge between the tree and the grid is being dragged: the mouse x of
// the press on the edge, and the grid's width then (the room the panel may
// take from it, down to kMinGridWidth).
extern bool TreeResizing;
extern std::int32_t TreeEdgeX;
extern std::int32_t GridEdgeX;
// The visible-group box's list was dropped down: its next change applies.
extern bool VisibleGroupDropped;

// Rebuilds the nodes from the groups (nothing while the tree is hidden);
// the visible group's node is selected. The panel is told to show them.
void FillGroupTree();
void AddGroupChildren(TGroupTreeNode* node);
// The panel shows the nodes again (after a change made here).
void ShowGroupTreeNodes();
// A new table: no nodes.
void ClearGroupTreeNodes();

// The group list follows the tree's order; groups the tree does not show
// (made since the last fill by the visible-group box, pointer commands or a
// dialog) follow, in their list order, so none drops out.
void RelinkGroupsInTreeOrder();

// The tree's events.
void TreeChange(TGroupTreeNode* node);
void TreeAddition(TGroupTreeNode* node);
void TreeDeletion(TGroupTreeNode* node);
// An empty name, or one another group bears, is refused: the node and its
// group keep their name and the refusal is returned (empty: taken).
std::string TreeEdited(TGroupTreeNode* node, const std::string& text);
// Over: the node under the pointer, nullptr over empty space. True when
// the tree changed (the panel shows it again).
bool TreeDragOver(TGroupTreeNode* over, bool fromThisTree);
// The drag ended (dropped or given up): the grid follows the moves once.
void TreeDragEnd();

// The popup menu's commands.
enum class TTreeEditStep { None, EndEdit, BeginEdit };
TTreeEditStep EditTreeGroupName();
// The first "<text 412> i", i = 1, 2, ..., that no node bears.
std::string NewTreeGroupName();
TGroupTreeNode* AddTreeGroup();
void DeleteTreeGroup();
// No node selected and no visible group: the grid shows every entry again.
void ShowAllTreeEntries();

// The visible-group box: the list shown on drop-down, a change of its text,
// a key (virtual-key code) with its text, and the X button.
std::vector<std::string> EVisibleGroupDropDown();
void EVisibleGroupChange(const std::string& text);
void EVisibleGroupKeyDown(std::uint16_t key, const std::string& text);
void XClick();

// Where the tree panel goes: side 1 left, 2 right (0 before it was ever
// shown); width 0 hides it. Reads and keeps Settings.TreePanelWidth.
struct TGroupTreePlacement {
  bool changed = false;
  int side = 0;
  int width = 0;
};
TGroupTreePlacement GroupTreePlacement(int side, int currentWidth);
// At exit and after the user dragged the edge: a shown panel's width is kept.
void KeepTreePanelWidth(int width);
// Dragging the edge strip between the tree and the grid. The strip moves
// with the panel's edge, so the pointer's offset from the press point is the
// change of width: widening towards the grid, whichever side the tree is on.
// Move returns the new width: at least 1 (a shown panel never vanishes),
// at most what leaves the grid kMinGridWidth (or its width at the press,
// when it was narrower).
inline constexpr int kMinGridWidth = 100;
void TreeEdgeMouseDown(int x, int gridWidth, int width);
int TreeEdgeMouseMove(int x, int side, int width);
void TreeEdgeMouseUp();
// The visible-group panel's height.
int VisibleGroupPanelHeight();
