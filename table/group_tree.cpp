/*
 * Keeps a tree of nodes beside the group list and carries what the user does in it over to the
 * groups, the visible group and the grid. Filling builds the nodes from the groups' Parent links;
 * adding, renaming, dragging and deleting change node and group together. A node stores its
 * group's pointer with its serial, and the handlers check the pair through live before following
 * the pointer. TreeFilling makes the handlers ignore events that arrive while the code itself
 * changes the tree. The rest handles the visible-group box and the tree panel's side and width.
 */
#include "table/group_tree.h"

#include <algorithm>
#include <unordered_set>

#include "core/services.h"
#include "core/settings.h"
#include "core/text_util.h"
#include "platform/codepage.h"
#include "table/grid_fill.h"
#include "table/table_header.h"
#include "table/table_view.h"

TGroupTree GroupTree;
bool TreeFilling = false;
bool TreeResizing = false;
std::int32_t TreeEdgeX = 0;
// Holds the grid's width when the panel edge was pressed, not a position; it limits how far the
// panel can grow.
std::int32_t GridEdgeX = 0;
bool VisibleGroupDropped = false;

namespace {

// A drag moved a node since it began.
bool g_dragMoved = false;
// The panel's width when the edge was pressed.
int g_widthAtPress = 0;

// Filling and moving set TreeFilling for their span, also when left early.
struct FillingScope {
  // Scopes must not be nested: the destructor clears the flag instead of restoring it, so an inner
  // scope would end the outer span early.
  FillingScope() { TreeFilling = true; }
  ~FillingScope() { TreeFilling = false; }
  FillingScope(const FillingScope&) = delete;
  FillingScope& operator=(const FillingScope&) = delete;
};

// Nodes outlive their groups when something else deleted groups since the
// last fill; such a node's group is never followed.
GroupElem live(const TGroupTreeNode* node) {
  // A null node gives null as well, so a drag over the top level needs no special case.
  return node && Groups.Holds(node->Group, node->Serial) ? node->Group : nullptr;
}

// Appends each parent before its children and siblings in their stored order. The pointers are
// borrowed and last only as long as their nodes.
void collect(const std::vector<std::unique_ptr<TGroupTreeNode>>& nodes, std::vector<TGroupTreeNode*>& out) {
  for (const auto& n : nodes) {
    out.push_back(n.get());
    collect(n->Children, out);
  }
}

std::vector<std::unique_ptr<TGroupTreeNode>>& siblingsOf(TGroupTree& tree, TGroupTreeNode* node) {
  return node->Parent ? node->Parent->Children : tree.Roots;
}

}  // namespace

void TGroupTree::Clear() {
  Roots.clear();
  // The nodes are freed with Roots, so a selection left standing would dangle.
  Selected = nullptr;
  Editing = false;
}

std::vector<TGroupTreeNode*> TGroupTree::PreOrder() const {
  std::vector<TGroupTreeNode*> out;
  collect(Roots, out);
  return out;
}

TGroupTreeNode* TGroupTree::NodeOf(GroupElem g) const {
  // Nodes without a group hold null; a search for null must not find one of them.
  if (!g) return nullptr;
  for (TGroupTreeNode* n : PreOrder())
    if (n->Group == g) return n;
  return nullptr;
}

// A node counts as part of its own subtree, which RemoveNode needs to drop a selection on the
// removed node itself.
bool TGroupTree::InSubtree(const TGroupTreeNode* node, const TGroupTreeNode* root) {
  for (const TGroupTreeNode* p = node; p; p = p->Parent)
    if (p == root) return true;
  return false;
}

TGroupTreeNode* TGroupTree::AddNode(TGroupTreeNode* parent, const std::string& text, GroupElem group) {
  auto node = std::make_unique<TGroupTreeNode>();
  node->Text = text;
  node->Group = group;
  node->Serial = group ? group->Serial : 0;
  node->Parent = parent;
  // The raw pointer stays valid when the owning vector grows, since the vector moves the
  // unique_ptr and not the node.
  TGroupTreeNode* raw = node.get();
  (parent ? parent->Children : Roots).push_back(std::move(node));
  return raw;
}

// The node becomes the last child of NewParent, or the last root for null. NewParent must not lie
// in the node's own subtree, or the branch would own itself and be cut off from Roots;
// TreeDragOver checks this beforehand.
void TGroupTree::MoveNode(TGroupTreeNode* node, TGroupTreeNode* NewParent) {
  auto& from = siblingsOf(*this, node);
  auto it = std::find_if(from.begin(), from.end(), [node](const auto& p) { return p.get() == node; });
  if (it == from.end()) return;
  // Ownership is taken out before the erase, which would otherwise free the node and its children.
  std::unique_ptr<TGroupTreeNode> owned = std::move(*it);
  from.erase(it);
  owned->Parent = NewParent;
  (NewParent ? NewParent->Children : Roots).push_back(std::move(owned));
}

void TGroupTree::RemoveNode(TGroupTreeNode* node) {
  // Checked before the erase, while the Parent links can still be walked. The groups are not
  // touched here; DeleteTreeGroup deletes them first.
  if (Selected && InSubtree(Selected, node)) Selected = nullptr;
  auto& from = siblingsOf(*this, node);
  from.erase(std::remove_if(from.begin(), from.end(), [node](const auto& p) { return p.get() == node; }),
             from.end());
}

void ShowGroupTreeNodes() { TableViewPort().ShowGroupTree(); }

void ClearGroupTreeNodes() {
  GroupTree.Clear();
  ShowGroupTreeNodes();
}

void AddGroupChildren(TGroupTreeNode* node) {
  const std::size_t slot = CurrentLanguageSlot();
  // Each level scans the whole list for groups whose Parent is this node's group, so siblings
  // appear in list order.
  for (GroupElem g = Groups.FirstGroup; g; g = g->Next) {
    if (g->Parent != node->Group) continue;
    TGroupTreeNode* child = GroupTree.AddNode(node, g->Name[slot], g);
    if (g == TTableInfo.VisibleGroup) GroupTree.Selected = child;
    AddGroupChildren(child);
  }
}

void FillGroupTree() {
  if (Settings.ShowTreeOfGroups == 0) return;
  {
    // The inner block ends the filling span before the port is asked to show the nodes.
    FillingScope filling;
    GroupTree.Clear();
    const std::size_t slot = CurrentLanguageSlot();
    for (GroupElem g = Groups.FirstGroup; g; g = g->Next) {
      if (g->Parent) continue;
      TGroupTreeNode* node = GroupTree.AddNode(nullptr, g->Name[slot], g);
      if (g == TTableInfo.VisibleGroup) GroupTree.Selected = node;
      AddGroupChildren(node);
    }
  }
  ShowGroupTreeNodes();
}

void RelinkGroupsInTreeOrder() {
  // An unfilled tree must not dictate an order, so the list is left alone when there are no nodes.
  if (Settings.ShowTreeOfGroups == 0 || GroupTree.Empty() || !Groups.FirstGroup) return;
  std::vector<GroupElem> order;
  for (TGroupTreeNode* n : GroupTree.PreOrder())
    if (GroupElem g = live(n)) order.push_back(g);
  Groups.RelinkInOrder(order);
}

void TreeChange(TGroupTreeNode* node) {
  // The selection is recorded even during a fill; only the change of the visible group is held
  // back.
  GroupTree.Selected = node;
  if (TreeFilling || !node) return;
  GroupElem g = live(node);
  if (g == TTableInfo.VisibleGroup) return;
  TTableInfo.VisibleGroup = g;
  RebuildTableGrid();
}

void TreeAddition(TGroupTreeNode* node) {
  if (TreeFilling || !node) return;
  node->Group = Groups.AddGroup(node->Text, false);
  node->Serial = node->Group ? node->Group->Serial : 0;
  TTableInfo.WasChanged = true;
}

void TreeDeletion(TGroupTreeNode* node) {
  if (TreeFilling || !node) return;
  TTableInfo.WasChanged = true;
  if (GroupElem g = live(node)) Groups.DeleteGroup(g);
  // Another node may show the same group (a name made twice, a tree not
  // refilled yet): none of them may keep the freed group.
  const GroupElem gone = node->Group;
  // Pointer and serial are copied because the loop also reaches this node and clears its Group
  // while later nodes still wait to be compared. The freed group is compared by address, never
  // followed.
  const std::uint64_t serial = node->Serial;
  if (gone)
    for (TGroupTreeNode* n : GroupTree.PreOrder())
      if (n->Group == gone && n->Serial == serial) n->Group = nullptr;
  node->Group = nullptr;
  // DeleteTreeGroup relies on this rebuild when the last group goes, and does its own only while
  // groups remain.
  if (!Groups.FirstGroup) RebuildTableGrid();
  ShowTableCount(true);
}

std::string TreeEdited(TGroupTreeNode* node, const std::string& text) {
  if (TreeFilling || !node) return {};
  // Returns the refusal text and changes nothing when the name is refused. The group's own name is
  // left out of the comparison, so confirming it unchanged is no clash with itself.
  GroupElem g = live(node);
  std::vector<std::string> others;
  const std::size_t slot = CurrentLanguageSlot();
  for (GroupElem other = Groups.FirstGroup; other; other = other->Next)
    if (other != g) others.push_back(other->Name[slot]);
  if (std::string refusal = GroupNameRefusal(text, others); !refusal.empty()) return refusal;
  TTableInfo.WasChanged = true;
  node->Text = text;
  if (g) g->Name[slot] = text;
  return {};
}

bool TreeDragOver(TGroupTreeNode* over, bool fromThisTree) {
  TGroupTreeNode* dragged = GroupTree.Selected;
  if (!fromThisTree || !dragged) return false;
  TTableInfo.WasChanged = true;
  if (over == dragged) return false;
  GroupElem draggedGroup = live(dragged);
  GroupElem overGroup = live(over);
  // Catches two nodes of one group, and also two nodes that both have no live group, since null
  // equals null.
  if (over && overGroup == draggedGroup) return false;
  // Never below its own descendant, by the nodes and by the groups.
  if (over && TGroupTree::InSubtree(over, dragged)) return false;
  if (overGroup && draggedGroup && Groups.BelongsToGroup(overGroup, draggedGroup)) return false;
  // Already the last child there: nothing moves.
  const auto& target = over ? over->Children : GroupTree.Roots;
  if (dragged->Parent == over && !target.empty() && target.back().get() == dragged) return false;
  FillingScope filling;
  // Group and node move together so that list and tree agree; over the top level both get a null
  // parent. This happens while hovering, not at the drop.
  if (draggedGroup) Groups.SetParent(draggedGroup, overGroup);
  GroupTree.MoveNode(dragged, over);
  g_dragMoved = true;
  return true;
}

void TreeDragEnd() {
  if (!g_dragMoved) return;
  g_dragMoved = false;
  // The visible group's branch may have gained or lost groups on the way;
  // once at the end rather than at every pass.
  if (!TTableInfo.VisibleGroup) return;
  RebuildTableGrid();
  ShowTableCount(true);
}

TTreeEditStep EditTreeGroupName() {
  // Only decides the step. Editing is not changed here, so a second call ends the edit only if it
  // was set in between.
  if (!GroupTree.Selected) return TTreeEditStep::None;
  if (GroupTree.Editing) return TTreeEditStep::EndEdit;
  TTableInfo.WasChanged = true;
  return TTreeEditStep::BeginEdit;
}

std::string NewTreeGroupName() {
  std::unordered_set<std::string> taken;
  for (TGroupTreeNode* n : GroupTree.PreOrder()) taken.insert(n->Text);
  // Takes the lowest free number: with 1 and 3 in use, the new name ends in 2.
  for (std::uint32_t i = 1;; ++i) {
    // The name as the 8-bit code page keeps it, so it matches what a file holds.
    const std::string candidate = plat::AnsiToUtf8(plat::Utf8ToAnsi(LanText(412) + " " + std::to_string(i)));
    if (!taken.count(candidate)) return candidate;
  }
}

TGroupTreeNode* AddTreeGroup() {
  if (GroupTree.Editing) return nullptr;
  TTableInfo.WasChanged = true;
  // The node comes first, without a group, because TreeAddition makes the group from the node's
  // text. It is a root whatever is selected.
  TGroupTreeNode* node = GroupTree.AddNode(nullptr, NewTreeGroupName(), nullptr);
  TreeAddition(node);
  ShowGroupTreeNodes();
  return node;
}

void DeleteTreeGroup() {
  TGroupTreeNode* node = GroupTree.Selected;
  if (GroupTree.Editing || !node) return;
  // Serves only to tell whether a group was visible; after the loop it may point to a freed group
  // and must not be followed.
  GroupElem visibleBefore = TTableInfo.VisibleGroup;
  std::vector<TGroupTreeNode*> gone;
  collect(node->Children, gone);
  // The whole branch is gathered before the first deletion. The nodes themselves live until
  // RemoveNode, so the loop's pointers hold.
  gone.insert(gone.begin(), node);
  for (TGroupTreeNode* n : gone) TreeDeletion(n);
  GroupTree.RemoveNode(node);
  TTableInfo.WasChanged = true;
  // The grid shows the visible group with its descendants: gone itself, it
  // gives way to every entry; gone below it, its branch shrank.
  if (visibleBefore) {
    if (!TTableInfo.VisibleGroup) TableViewPort().SetVisibleGroupText("");
    if (Groups.FirstGroup) RebuildTableGrid();  // else the deletion rebuilt it
    ShowTableCount(true);
  }
  ShowGroupTreeNodes();
}

std::vector<std::string> EVisibleGroupDropDown() {
  VisibleGroupDropped = true;
  return Groups.GetGroupList();
}

void EVisibleGroupChange(const std::string& text) {
  // One drop-down allows one change; text altered without opening the list is ignored here and
  // taken by the Enter key instead.
  if (!VisibleGroupDropped) return;
  VisibleGroupDropped = false;
  TTableInfo.VisibleGroup = Groups.SelectGroup(TrimBlanks(text));
  RebuildTableGrid();
}

void EVisibleGroupKeyDown(std::uint16_t key, const std::string& text) {
  if (key != 13) return;
  TTableInfo.VisibleGroup = Groups.SelectGroup(TrimBlanks(text));
  TTableInfo.WasChanged = true;
  RebuildTableGrid();
}

void XClick() {
  TableViewPort().SetVisibleGroupText("");
  TTableInfo.VisibleGroup = nullptr;
  RebuildTableGrid();
}

void ShowAllTreeEntries() {
  // Cleared even when no group is visible, since a node can be selected without a live group.
  // XClick alone leaves the selection as it is.
  GroupTree.Selected = nullptr;
  ShowGroupTreeNodes();
  if (!TTableInfo.VisibleGroup) return;
  XClick();
  ShowTableCount(true);
}

TGroupTreePlacement GroupTreePlacement(int side, int currentWidth) {
  TGroupTreePlacement p;
  p.side = side;
  p.width = currentWidth;
  switch (Settings.ShowTreeOfGroups) {
    case 1:
    case 2:
      p.changed = true;
      p.side = Settings.ShowTreeOfGroups;
      p.width = Settings.TreePanelWidth;
      break;
    case 0:
      p.changed = true;
      // Hiding stores the width for the next showing. A panel already hidden reports 0, which must
      // not replace it: after hiding at 180, a second call keeps 180.
      if (currentWidth > 0) Settings.TreePanelWidth = currentWidth;
      p.width = 0;
      break;
    default:
      break;
  }
  return p;
}

void KeepTreePanelWidth(int width) {
  if (width > 0) Settings.TreePanelWidth = width;
}

void TreeEdgeMouseDown(int x, int gridWidth, int width) {
  TreeResizing = true;
  TreeEdgeX = x;
  GridEdgeX = gridWidth;
  g_widthAtPress = width;
}

int TreeEdgeMouseMove(int x, int side, int width) {
  if (!TreeResizing) return width;
  // The mouse sign flips with the side: pressed at 100 and moved to 130, a width of 200 becomes
  // 230, but 170 on side 2, within the limits.
  const int delta = side == 2 ? TreeEdgeX - x : x - TreeEdgeX;
  // Panel and grid share the row: what the panel gains the grid loses.
  const int widest = std::max(1, g_widthAtPress + std::max(0, GridEdgeX - kMinGridWidth));
  return std::clamp(width + delta, 1, widest);
}

void TreeEdgeMouseUp() { TreeResizing = false; }

int VisibleGroupPanelHeight() { return Settings.ShowVisibleGroupPanel ? 29 : 0; }
