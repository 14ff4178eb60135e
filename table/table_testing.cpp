/*
 * Puts the table's globals back to an empty start state, emptying entries, tree and groups first
 * and then setting up the single default language.
 */
#include "table/table_testing.h"

#include "core/settings.h"
#include "core/value_types.h"
#include "table/group_tree.h"
#include "table/groups.h"
#include "table/languages.h"
#include "table/table_entries.h"
#include "table/table_info.h"

namespace testing_hooks {

void ResetTableState() {
  ElemList.clear();
  GroupTree.Clear();
  TreeFilling = false;
  VisibleGroupDropped = false;
  Groups.DeleteAll();
  TableLanguages = TLanguage{};
  TableCommentMemo.clear();
  TTableInfo = TTableInfoRecord{};
  TableRows = TTableRows{};
  ElemNumber = 0;
  FrozenCount = 0;
  AnyFrozen = false;
  AutoRefresh = false;
  NewElemOffsets = tOffset{};
  NewElemOffsetHex = tOffsetHex{};
  Settings.LanguagePlugin.set("english");
  SetDefaultTypeNames();
  TableLanguages.Default();
  // Set after the fresh header was assigned above, which would otherwise overwrite this language
  // number.
  TTableInfo.Language = 1;
}

}  // namespace testing_hooks
