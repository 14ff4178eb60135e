/*
 * Copies the table's header, groups and emulator map into an editable dialog record and writes
 * them back on OK. FillTableInfoDialog comes first; edits then stay in the record, in DialogEmul
 * and in deletion marks on the groups until StoreTableInfoDialog applies them or
 * CancelTableInfoDialog drops them. Deleting a language and setting WasChanged act on the table at
 * once, and Cancel does not take them back. Tree nodes refer to groups that may be freed while the
 * dialog is open, so each node's group is checked by pointer and serial before use. A parent's
 * node stands before its children, which the single-pass tree functions depend on.
 */
#include "table/table_info_dialog_logic.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "core/file_md5.h"
#include "core/info_lines.h"
#include "core/language_plugin.h"
#include "core/os_error.h"
#include "core/target_select.h"
#include "core/process_list.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "core/text_util.h"
#include "table/languages.h"
#include "table/table_entries.h"
#include "table/grid_fill.h"
#include "table/table_info.h"
#include "table/table_view.h"

// The map loaded while the dialog is open. It is kept apart from TTableInfo.Emul so that Cancel
// can drop it without touching the table's blocks.
TEmulInfo DialogEmul;
// Tells OK to replace the header's blocks with those of DialogEmul. While it is false DialogEmul
// is merely empty, and moving it over would lose the table's map.
bool DialogMapLoaded = false;
// False while the boxes are being filled: the change handlers then return at once, so filling
// neither loads a map nor marks the table changed.
bool DialogFilled = false;
// True when the emulator list holds no more than the stored name. The full list is built when the
// box is first dropped down.
bool EmulatorListStale = false;

namespace {

std::string pageCaption(int text, bool holdsSomething) { return LanText(text) + (holdsSomething ? " *" : ""); }

// A comment of empty or blank lines says nothing: its page carries no mark.
bool holdsText(const TCommentLines& lines) {
  for (const std::string& line : lines)
    if (!TrimBlanks(line).empty()) return true;
  return false;
}

// Lists of the definition file; with automatic detection nothing may match
// the target, and then every entry is offered.
template <typename List>
std::vector<std::string> listWithFallback(List list) {
  std::vector<std::string> items;
  list(items);
  // The second pass runs only on an empty result, so nothing is listed twice. The setting is
  // global and is put back at once, since other code reads it too.
  if (items.empty() && Settings.AutoDetectEmulator != 0) {
    Settings.AutoDetectEmulator = 0;
    list(items);
    Settings.AutoDetectEmulator = 1;
  }
  return items;
}

void fillEmulatorLists(TTableInfoDialogData& d) {
  d.Emulators = DialogSystemEmulators(d.GameSystemText);
  EmulatorListStale = false;
}

}  // namespace

// ---- Filling ----

TDialogGroupTree GroupsToTree(TTableInfoDialogHost& host, int& selected) {
  // Called before the list is walked, so the tree follows whatever order the host leaves in
  // Groups.
  host.TakeMainTreeOrder();
  TDialogGroupTree tree;
  selected = -1;
  std::vector<GroupElem> all;
  for (GroupElem g = Groups.FirstGroup; g; g = g->Next) all.push_back(g);
  // A parent pointer counts only when that group is itself in the list. Otherwise the group is
  // shown at the top level rather than lost under a parent that has no node.
  const std::unordered_set<GroupElem> listed(all.begin(), all.end());
  std::unordered_map<GroupElem, std::vector<GroupElem>> children;
  std::vector<GroupElem> roots;
  for (GroupElem g : all) {
    if (g->Parent && listed.count(g->Parent)) children[g->Parent].push_back(g);
    else roots.push_back(g);
  }
  const std::size_t slot = CurrentLanguageSlot();
  std::unordered_set<GroupElem> seen;
  // Depth first, children in list order; a group is placed once.
  auto add = [&](auto& self, GroupElem g, int parent) -> void {
    if (!seen.insert(g).second) return;
    // Taken before the push, so it is this node's own place and the children can name it as their
    // parent.
    const int index = static_cast<int>(tree.size());
    tree.push_back({g->Name[slot], g, parent, g->Serial});
    if (g == TTableInfo.VisibleGroup) selected = index;
    // children[g] inserts an empty entry for a leaf while outer calls still walk their own
    // vectors. An unordered_map keeps references to its elements valid through a rehash, so those
    // walks go on undisturbed.
    for (GroupElem c : children[g]) self(self, c, index);
  };
  // With the list A, B (under C), C, D (under A), the roots are A and C, and the tree becomes A at
  // 0, D at 1 with parent 0, C at 2, B at 3 with parent 2.
  for (GroupElem g : roots) add(add, g, -1);
  return tree;
}

GroupElem DialogNodeGroup(const TDialogGroupNode& node) {
  // The pointer alone is not enough: a new group can be allocated at the address of a freed one,
  // and the serial tells them apart.
  return Groups.Holds(node.Group, node.Serial) ? node.Group : nullptr;
}

bool DropStaleDialogNodes(TDialogGroupTree& tree, int& selected) {
  // One pass in tree order: a parent is always decided before its children.
  std::vector<int> newIndex(tree.size(), -1);
  // Built beside the tree, which stays untouched when nothing is dropped. For A, B under A and C
  // under B, with B's group freed, newIndex becomes 0, 0, 1 and C gets parent 0.
  TDialogGroupTree kept;
  kept.reserve(tree.size());
  int newSelected = -1;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    TDialogGroupNode n = tree[i];
    // The parent's new place; a dropped parent hands over its own parent.
    n.Parent = n.Parent >= 0 ? newIndex[static_cast<std::size_t>(n.Parent)] : -1;
    // A node without a group was made in the dialog and is kept; a node goes only when it had a
    // group that no longer exists.
    if (n.Group && !DialogNodeGroup(n)) {
      newIndex[i] = n.Parent;
      continue;
    }
    newIndex[i] = static_cast<int>(kept.size());
    if (static_cast<int>(i) == selected) newSelected = newIndex[i];
    kept.push_back(std::move(n));
  }
  if (kept.size() == tree.size()) return false;
  tree = std::move(kept);
  selected = newSelected;
  return true;
}

bool RefreshKeptDialogTree(TDialogGroupTree& tree, int& selected) {
  // Must come first: the map below is keyed by group pointers, and a stale one could match a new
  // group at the same address.
  bool changed = DropStaleDialogNodes(tree, selected);
  std::unordered_map<GroupElem, int> at;
  for (int i = 0; i < static_cast<int>(tree.size()); ++i)
    if (tree[static_cast<std::size_t>(i)].Group) at[tree[static_cast<std::size_t>(i)].Group] = i;
  const std::size_t slot = CurrentLanguageSlot();
  // A group made meanwhile goes under its parent's node (the parent first), so
  // OK keeps the nesting it has in the list.
  auto place = [&](auto& self, GroupElem g, int depth) -> int {
    if (const auto it = at.find(g); it != at.end()) return it->second;
    // A marked group was removed in this dialog and must not come back through a child. The -1
    // puts the child at the top level. The depth limit bounds the recursion however the parent
    // links run.
    if (g->MarkDel || depth > 64) return -1;
    const int parent = g->Parent ? self(self, g->Parent, depth + 1) : -1;
    tree.push_back({g->Name[slot], g, parent, g->Serial});
    changed = true;
    return at[g] = static_cast<int>(tree.size()) - 1;
  };
  for (GroupElem g = Groups.FirstGroup; g; g = g->Next)
    if (!g->MarkDel && !at.count(g)) place(place, g, 0);
  return changed;
}

void FillTableInfoDialog(TTableInfoDialogData& d, TTableInfoDialogHost& host) {
  d.DeveloperFieldsEditable = host.DeveloperMode();
  d.FileName = TTableInfo.Filename;
  d.GameName = CurrentGameName();
  // A missing digest is stored in the header as well, so the next fill finds it there. WasChanged
  // is not set by this.
  if (TTableInfo.ProcessMD5.empty()) TTableInfo.ProcessMD5 = HeaderTargetDigest();
  d.MD5 = TTableInfo.ProcessMD5;
  d.Version = TTableInfo.ProcessVersion;
  d.UserName = TTableInfo.UserName;
  // A table without a date (an old file) shows none rather than a made-up one.
  const std::string date = TTableInfo.Date.str();
  d.Date = date.empty() ? std::string() : FormatDateByTemplate(date);
  d.OS = TTableInfo.OSInfo.OSName.str();
  d.Location = TTableInfo.Location;
  d.Email = TTableInfo.Email;
  d.VisibleGroupText = Groups.GetName(TTableInfo.VisibleGroup);
  // The item packs two fields: 0 and 1 are a process with 32 and 64 bits, 2 and 3 a file with 32
  // and 64. An unknown kind gives -1, for which OK leaves both fields alone.
  d.TargetObjectItem = TTableInfo.TargetObject <= 1 ? 2 * TTableInfo.TargetObject + (TTableInfo.is64bit ? 1 : 0) : -1;
  d.Languages.clear();
  for (int i = 0; i < TableLanguages.LanguageNumber && i < kMaxLanguages; ++i)
    d.Languages.push_back(TableLanguages.LanguageName[static_cast<std::size_t>(i)]);
  d.LanguageIndex = TTableInfo.Language >= 1 && TTableInfo.Language <= d.Languages.size() ? TTableInfo.Language - 1 : -1;
  d.LanguageText = d.LanguageIndex >= 0 ? d.Languages[static_cast<std::size_t>(d.LanguageIndex)] : std::string();
  d.SaveTableInUnicode = TTableInfo.SaveTableInUnicode;
  d.UseEmulator = TTableInfo.Emul.UseEmulator;
  d.AutoApplyTheOffset = TTableInfo.AutoApplyTheOffset;

  // The dialog's own map starts empty, and the rows shown below come straight from the header's
  // blocks. The two part only when a map is loaded.
  DialogEmul.FirstAdress.reset();
  DialogEmul.SystemName.clear();
  DialogEmul.EmulatorName.clear();
  DialogMapLoaded = false;
  DialogFilled = false;
  d.GameSystems.clear();
  d.Emulators.clear();
  d.GameSystemIndex = d.EmulatorIndex = -1;
  d.GameSystemText = TTableInfo.Emul.SystemName;
  d.EmulatorText = TTableInfo.Emul.EmulatorName;
  if (!d.GameSystemText.empty()) {
    d.GameSystems.push_back(d.GameSystemText);
    d.GameSystemIndex = 0;
  }
  if (!d.EmulatorText.empty()) {
    d.Emulators.push_back(d.EmulatorText);
    d.EmulatorIndex = 0;
  }
  DialogFilled = true;
  EmulatorListStale = true;
  d.EmulRows = EmulatorMapRows(TTableInfo.Emul.FirstAdress, TTableInfo.is64bit);

  // Before the tree is built, so a mark left from an earlier round cannot delete a group that this
  // tree shows.
  Groups.MarkDelFalse();
  d.Tree = GroupsToTree(host, d.SelectedNode);

  d.Comment = TableCommentMemo;
  d.CommentCaption = pageCaption(142, holdsText(d.Comment));
  d.SignaturesCaption = pageCaption(646, !TTableInfo.SignatureList.empty());
  d.GroupsCaption = pageCaption(407, Groups.FirstGroup != nullptr);
  d.EmulatorCaption = pageCaption(396, TTableInfo.Emul.UseEmulator);
  host.SignaturesToGrid();
}

// ---- The tree ----

bool RemoveDialogNode(TDialogGroupTree& tree, int index) {
  if (index < 0 || index >= static_cast<int>(tree.size())) return false;
  // The subtree is the run of nodes after index that descend from it.
  std::vector<bool> gone(tree.size(), false);
  gone[static_cast<std::size_t>(index)] = true;
  std::size_t end = static_cast<std::size_t>(index) + 1;
  while (end < tree.size() && tree[end].Parent >= 0 && gone[static_cast<std::size_t>(tree[end].Parent)]) gone[end++] = true;
  // The groups are only marked here. They stay in the list until TreeToGroups deletes them, which
  // lets Cancel undo the removal.
  for (std::size_t i = static_cast<std::size_t>(index); i < end; ++i)
    if (GroupElem g = DialogNodeGroup(tree[i])) g->MarkDel = true;  // a group freed meanwhile is never touched
  const int removed = static_cast<int>(end) - index;
  tree.erase(tree.begin() + index, tree.begin() + static_cast<std::ptrdiff_t>(end));
  // Parents behind the gap move up with it. Removing node 1 with its child 2 gives end 3 and
  // removed 2, so a node whose parent was 3 now names 1. The caller's selected index is not
  // adjusted.
  for (TDialogGroupNode& n : tree)
    if (n.Parent >= static_cast<int>(end)) n.Parent -= removed;
  return true;
}

std::string NewDialogGroupText(const TDialogGroupTree& tree) {
  std::unordered_set<std::string> texts;
  for (const TDialogGroupNode& n : tree) texts.insert(n.Text);
  // Takes the lowest free number: with 1 and 3 in use the new text ends in 2. The loop ends
  // because the tree holds finitely many texts.
  for (std::size_t i = 1;; ++i) {
    std::string text = LanText(412) + " " + std::to_string(i);
    if (!texts.count(text)) return text;
  }
}

void TreeToGroups(TDialogGroupTree& tree) {
  // StoreTableInfoDialog has already dropped stale nodes with the real selection, so its index
  // still fits the tree after this call.
  int noSelection = -1;
  DropStaleDialogNodes(tree, noSelection);  // a freed group is never written
  const std::size_t slot = CurrentLanguageSlot();
  // Two passes are needed: a node made in the dialog has no group until this loop adds one, and
  // the next loop reads the parents' groups.
  for (TDialogGroupNode& n : tree) {
    if (n.Group) {
      n.Group->Name[slot] = n.Text;
    } else {
      n.Group = Groups.AddGroup(n.Text, true);  // even an empty or used name gets a group of its own
      n.Serial = n.Group->Serial;
    }
  }
  for (TDialogGroupNode& n : tree)
    n.Group->Parent = n.Parent >= 0 ? tree[static_cast<std::size_t>(n.Parent)].Group : nullptr;
  // Runs after the parents are set, so the groups in the tree no longer point to one that is about
  // to be deleted.
  Groups.DeleteMarked();
  if (tree.empty()) return;
  std::vector<GroupElem> order;
  order.reserve(tree.size());
  for (const TDialogGroupNode& n : tree) order.push_back(n.Group);
  Groups.RelinkInOrder(order);
}

// ---- Languages ----

bool DeleteDialogLanguage(const std::string& text, TTableInfoDialogHost& host) {
  // Language numbers are 1-based, and 0 means that no language has this name.
  const std::uint8_t n = TableLanguages.FindName(text);
  if (n == 0) return false;
  if (!AskQuestion(LanText(414), LanText(415) + " (" + text + ")")) return false;
  TTableInfo.WasChanged = true;
  TableLanguages.Delete(n);
  RebuildTableGrid();
  // The current language changed: the main tree's names with it.
  host.FillMainGroupTree();
  return true;
}

// ---- The emulator page ----

std::vector<std::string> DialogEmulSystems() {
  return listWithFallback([](std::vector<std::string>& items) { ListEmulSystems(items); });
}

std::vector<std::string> DialogSystemEmulators(const std::string& system) {
  const std::string name = TrimBlanks(system);
  return listWithFallback([&name](std::vector<std::string>& items) { ListSystemEmulators(items, name); });
}

std::vector<TEmulGridRow> EmulatorMapRows(const EmulAdress& list, bool is64) {
  std::vector<TEmulGridRow> rows;
  if (!list) return rows;
  int number = 0;
  for (const tEmulAdress& b : *list)
    rows.push_back({std::to_string(++number), b.Name, HexDigits(b.BegEmulAdr, 8), HexDigits(b.BegPCAdr, is64 ? 12 : 8),
                    HexDigits(b.SizePC, 1)});
  return rows;
}

void LoadDialogEmulatorMap(TTableInfoDialogData& d) {
  TTableInfo.WasChanged = true;
  // The result goes into DialogEmul, and the old list is dropped first so blocks of the previous
  // choice cannot remain.
  DialogEmul.SystemName = TrimBlanks(d.GameSystemText);
  DialogEmul.EmulatorName = TrimBlanks(d.EmulatorText);
  DialogEmul.FirstAdress.reset();
  LoadEmulSystem(DialogEmul, false);
  d.EmulRows = EmulatorMapRows(DialogEmul.FirstAdress, TTableInfo.is64bit);
  // Set whatever the load found: after OK the header holds this result, even when it has no
  // blocks.
  DialogMapLoaded = true;
}

void DialogGameSystemChanged(TTableInfoDialogData& d) {
  if (!DialogFilled) return;
  TTableInfo.WasChanged = true;
  // The list must be rebuilt for the new system before its first emulator is chosen, and the map
  // is loaded last, from both names.
  fillEmulatorLists(d);
  d.EmulatorIndex = d.Emulators.empty() ? -1 : 0;
  d.EmulatorText = d.Emulators.empty() ? std::string() : d.Emulators.front();
  LoadDialogEmulatorMap(d);
}

void DialogEmulatorDropDown(TTableInfoDialogData& d) {
  if (!EmulatorListStale) return;
  const std::string chosen = d.EmulatorText;
  fillEmulatorLists(d);
  // The text stays even when the rebuilt list lacks it, but the index is then -1, and OK stores an
  // emulator name only for an index of 0 or more.
  d.EmulatorIndex = -1;
  for (std::size_t i = 0; i < d.Emulators.size(); ++i)
    if (d.Emulators[i] == chosen) d.EmulatorIndex = static_cast<int>(i);
}

void DialogEmulatorChanged(TTableInfoDialogData& d) {
  if (DialogFilled) LoadDialogEmulatorMap(d);
}

// ---- OK and Cancel ----

void StoreTableInfoDialog(TTableInfoDialogData& d, TTableInfoDialogHost& host) {
  TTableInfo.WasChanged = true;
  CurrentGameName() = d.GameName;
  TTableInfo.Filename = d.FileName;
  TTableInfo.ProcessMD5 = d.MD5;
  TTableInfo.ProcessVersion = d.Version;
  TTableInfo.SaveTableInUnicode = d.SaveTableInUnicode;
  host.GridToSignatures(true);

  // Nodes of groups freed elsewhere since the fill go; the other edits stay.
  DropStaleDialogNodes(d.Tree, d.SelectedNode);
  // The box names the selected node's group by its text or by the shown
  // name (a full name where names repeat), decided before the tree renames.
  const bool valid = d.SelectedNode >= 0 && d.SelectedNode < static_cast<int>(d.Tree.size());
  const TDialogGroupNode* sel = valid ? &d.Tree[static_cast<std::size_t>(d.SelectedNode)] : nullptr;
  // A node made in the dialog has no group yet, so it can match by its text alone.
  const bool bySelection =
      sel && (sel->Text == d.VisibleGroupText || (sel->Group && Groups.GetName(sel->Group) == d.VisibleGroupText));
  TreeToGroups(d.Tree);

  // The node is fetched again by index: TreeToGroups can replace the vector that sel points into,
  // and a node made in the dialog gets its group only there.
  GroupElem candidate = bySelection ? d.Tree[static_cast<std::size_t>(d.SelectedNode)].Group
                                    : Groups.SelectGroup(TrimBlanks(d.VisibleGroupText));
  if (candidate != TTableInfo.VisibleGroup) {
    TTableInfo.VisibleGroup = candidate;
    TableViewPort().SetVisibleGroupText(Groups.GetName(candidate));
    RebuildTableGrid();
  }

  TTableInfo.Emul.SystemName = d.GameSystemIndex >= 0 ? TrimBlanks(d.GameSystemText) : std::string();
  TTableInfo.Emul.EmulatorName = d.EmulatorIndex >= 0 ? TrimBlanks(d.EmulatorText) : std::string();
  if (d.TargetObjectItem >= 0 && d.TargetObjectItem <= 3) {
    // Undoes the packing of the fill: item 3 gives 3 / 2 = 1, a file, and 3 % 2 = 1, 64 bits.
    TTableInfo.TargetObject = static_cast<std::uint8_t>(d.TargetObjectItem / 2);
    TTableInfo.is64bit = d.TargetObjectItem % 2 == 1;
  }
  if (DialogMapLoaded) {
    // Shared with the last search when it holds the same list: dropping the
    // header's hold frees it only when nothing else holds it.
    TTableInfo.Emul.FirstAdress = std::move(DialogEmul.FirstAdress);
    DialogEmul.FirstAdress.reset();
    DialogMapLoaded = false;
  }

  // The new map and width are already in the header here, while UseEmulator still has its old
  // value, which gives the direction: set means the entries hold emulator addresses to turn into
  // PC ones. Answering no leaves the addresses as they are, but the mode still changes below.
  if (d.UseEmulator != TTableInfo.Emul.UseEmulator && ElemCount() > 0) {
    const bool toPc = TTableInfo.Emul.UseEmulator;
    if (AskQuestion(LanText(396), LanText(toPc ? 403 : 404))) {
      std::vector<std::string> failed;
      const std::size_t slot = CurrentLanguageSlot();
      for (const auto& node : ElemList) {
        TElem& e = node->item;
        // A copy is converted, so an entry whose conversion fails keeps its address and is listed
        // with it.
        std::uint64_t a = e.Addr;
        const bool ok = toPc ? EmulToPcAddress(a, true, false) : PcToEmulAddress(a, true);
        if (ok) e.Addr = a;
        else failed.push_back(HexDigits(e.Addr, 8) + " " + e.Desc[slot]);
      }
      if (!failed.empty()) ShowInfoWindow(LanText(405), failed);
    }
  }
  TTableInfo.Emul.UseEmulator = d.UseEmulator;
  TTableInfo.AutoApplyTheOffset = d.AutoApplyTheOffset;
  // Comes last because the game name, the group names and the listed descriptions above are all
  // taken from the current language's slot. Switching earlier would write the dialog's texts into
  // another language.
  TableLanguages.ChangeLanguage(d.LanguageText);
  // The main tree shows the names of the language now chosen.
  host.FillMainGroupTree();
}

void CancelTableInfoDialog() {
  // Drops only the dialog's hold on its map; the header's own blocks were never replaced. With the
  // flag cleared, a later OK cannot move an empty list over them.
  DialogEmul.FirstAdress.reset();
  DialogMapLoaded = false;
  // Deletions in the cancelled tree must not reach a later DeleteMarked.
  Groups.MarkDelFalse();
}
