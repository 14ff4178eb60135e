#pragma once
// The table properties dialog without widgets: what its pages show, filled
// from the table, and how OK stores them back. The window (TForm11,
// table/table_info_dialog.h) copies these fields into its controls and back,
// and forwards every command here. GUI thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/emulator_map.h"
#include "table/groups.h"

// One node of the dialog's group tree. The tree is a list in the tree's
// order from the top down (every branch open), so a parent always comes
// before its children.
struct TDialogGroupNode {
  std::string Text;
  GroupElem Group = nullptr;  // null: added in the dialog, no group yet
  int Parent = -1;            // the parent node's index; -1 at the top level
  std::uint64_t Serial = 0;   // Group's serial: the group is followed only while the list holds it
};
using TDialogGroupTree = std::vector<TDialogGroupNode>;

// One row of the emulator map grid: number, name, emulator begin, PC begin, PC size.
using TEmulGridRow = std::array<std::string, 5>;

// Everything the pages show and the user may change.
struct TTableInfoDialogData {
  // Main page.
  std::string GameName;
  std::string Version;
  std::string FileName;
  std::string MD5;
  bool DeveloperFieldsEditable = false;  // FileName, eMD5, TargetObject, AutoApplyTheOffset
  std::vector<std::string> Languages;
  int LanguageIndex = -1;
  std::string LanguageText;
  int TargetObjectItem = -1;  // 0..3, -1 none
  bool SaveTableInUnicode = false;
  bool AutoApplyTheOffset = false;
  std::string UserName, Email, Location, Date, OS;
  // Comment page: the current language's lines.
  std::vector<std::string> Comment;
  // Groups page.
  std::string VisibleGroupText;
  TDialogGroupTree Tree;
  int SelectedNode = -1;
  // Emulator page.
  bool UseEmulator = false;
  std::vector<std::string> GameSystems;
  int GameSystemIndex = -1;
  std::string GameSystemText;
  std::vector<std::string> Emulators;
  int EmulatorIndex = -1;
  std::string EmulatorText;
  std::vector<TEmulGridRow> EmulRows;
  // Page captions, with " *" on a page that holds something.
  std::string CommentCaption, SignaturesCaption, GroupsCaption, EmulatorCaption;
};

// What the dialog needs of the windows around it. The base class is what a
// program without them does.
class TTableInfoDialogHost {
 public:
  virtual ~TTableInfoDialogHost() = default;
  virtual bool DeveloperMode() { return false; }
  // The main window's group tree: its order taken into the group list, and
  // the tree filled again from the list.
  virtual void TakeMainTreeOrder() {}
  virtual void FillMainGroupTree() {}
  // The Signatures page: the table's list into its grid and back.
  virtual void SignaturesToGrid() {}
  virtual void GridToSignatures(bool /*takeAddresses*/) {}
};

// The dialog's emulator state between fill and OK.
extern TEmulInfo DialogEmul;      // a map loaded while the dialog is open
extern bool DialogMapLoaded;      // DialogEmul holds one since the last fill
extern bool DialogFilled;         // the emulator lists react to changes only then
extern bool EmulatorListStale;    // the emulator list is rebuilt when it drops down

// Fills every page from the table (the caller skips it while NotUpdate is
// set). An empty MD5 of the header is taken from the target here, and stays
// even when the dialog is cancelled.
void FillTableInfoDialog(TTableInfoDialogData& d, TTableInfoDialogHost& host);

// The dialog's tree from the group list; selected: the visible group's node.
TDialogGroupTree GroupsToTree(TTableInfoDialogHost& host, int& selected);
// The node's group, while the list still holds it (groups may be freed
// while the dialog is open: the main window's tree, a new or loaded table).
GroupElem DialogNodeGroup(const TDialogGroupNode& node);
// Nodes whose group was freed leave the tree; their children take their
// place. Selected follows its node (-1 when it left). True when any left.
bool DropStaleDialogNodes(TDialogGroupTree& tree, int& selected);
// A kept dialog coming back: stale nodes leave, and groups made meanwhile
// that no node shows (and the dialog did not delete) are added at the top
// level. True when the tree changed.
bool RefreshKeptDialogTree(TDialogGroupTree& tree, int& selected);
// Node index and its subtree leave the tree; their groups are marked for
// deletion at OK. False when there is no such node.
bool RemoveDialogNode(TDialogGroupTree& tree, int index);
// The text of a node added in the dialog: text 412, a blank and the smallest
// number no node bears yet.
std::string NewDialogGroupText(const TDialogGroupTree& tree);
// Writes the tree back: names, new groups, parents, deletions, list order.
// Nodes added in the dialog get their new groups.
void TreeToGroups(TDialogGroupTree& tree);

// The description language named text is deleted after a question; true
// when it was (the caller refills the dialog; the main tree is refilled here).
bool DeleteDialogLanguage(const std::string& text, TTableInfoDialogHost& host);

// The game systems and a system's emulators; with automatic detection on and
// nothing found, all of them.
std::vector<std::string> DialogEmulSystems();
std::vector<std::string> DialogSystemEmulators(const std::string& system);
// The grid rows of a block list (none for an empty one).
std::vector<TEmulGridRow> EmulatorMapRows(const EmulAdress& list, bool is64);
// The map of the chosen system and emulator into DialogEmul and the grid.
void LoadDialogEmulatorMap(TTableInfoDialogData& d);
// A system was chosen: its emulators listed, the first chosen and its map shown.
void DialogGameSystemChanged(TTableInfoDialogData& d);
// The emulator list drops down: rebuilt once after a fill.
void DialogEmulatorDropDown(TTableInfoDialogData& d);
void DialogEmulatorChanged(TTableInfoDialogData& d);

// OK: stores every page back into the table.
void StoreTableInfoDialog(TTableInfoDialogData& d, TTableInfoDialogHost& host);
// Cancel: a map loaded since the fill is let go and the tree's deletion
// marks are cleared; nothing else is undone.
void CancelTableInfoDialog();
