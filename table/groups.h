#pragma once
// The table's groups: a list of named groups, each with at most one parent.
// A group carries its name once per description language (language n at
// Name[n - 1]); lookups and shown names use the table's current language.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "table/group_elem.h"

// The table's current description language as an index into per-language
// arrays (language n at n - 1; the first when none is set).
std::size_t CurrentLanguageSlot();
// The number of description languages (TableLanguages.LanguageNumber; 0
// until the first Default). Defined with the languages (table/languages.cpp).
std::uint8_t TableLanguageCount();
// The entries that were in this group become ungrouped. Defined with the
// entries (table/entry_list.cpp), which the group list does not see.
void UngroupEntries(GroupElem group);

// The refusal of a name the user gives a group, or empty when it is taken:
// a group needs a name, and one no other group bears (others), so that a
// name picks one group.
std::string GroupNameRefusal(const std::string& name, const std::vector<std::string>& others);

// Owns every group. Entries and the header's visible group only refer to them.
class TGroups {
 public:
  TGroups() = default;
  TGroups(const TGroups&) = delete;
  TGroups& operator=(const TGroups&) = delete;
  ~TGroups();

  GroupElem FirstGroup = nullptr;
  std::uint32_t GroupNumber = 0;  // the last number given; after CountGroups the count

  // Find-or-create by name (ISNUL false: an empty name gives nullptr), or
  // always create (ISNUL true). A new group is appended, top-level.
  GroupElem AddGroup(const std::string& S, bool ISNUL);
  // A plain name finds or creates; a full name "a//b" only finds.
  GroupElem SelectGroup(const std::string& S);
  // The first group of that name; else the first whose name a save makes
  // the same (StoredFieldText).
  GroupElem FindByName(const std::string& S) const;
  GroupElem FindByNumber(std::uint32_t n) const;
  // The shown name: the full name when the group has a parent and shares its name.
  std::string GetName(GroupElem GP) const;
  // Name//parent//grandparent...; GP must not be null.
  std::string FullName(GroupElem GP) const;
  std::uint32_t CountGroup(const std::string& NG) const;
  std::vector<std::string> GetGroupList() const;
  // Elem is Group or one of its descendants (null, null: true).
  bool BelongsToGroup(GroupElem Elem, GroupElem Group) const;
  // Removes one group: its children become top-level, its entries ungrouped,
  // the visible group cleared when it was this one. False when GP is not listed.
  bool DeleteGroup(GroupElem GP);
  void MarkDelFalse();
  void DeleteMarked();
  void DeleteAll();
  // Renumbers 1..n in list order.
  void CountGroups();
  // Relinks the list: the groups of order first (those still in the list,
  // each once), then the others in their list order, so none drops out.
  void RelinkInOrder(const std::vector<GroupElem>& order);

  // Sets a parent unless that would close a loop (false then).
  bool SetParent(GroupElem GP, GroupElem NewParent);
  // Parents read from a file are not checked when they are set; a group
  // whose parent chain loops is made top-level here. Returns how many were cut.
  int CutParentLoops();
  std::uint32_t Count() const { return m_count; }
  // G is still in the list and is the group that had this serial. G itself
  // is only compared, so a pointer to a freed group may be asked about.
  bool Holds(GroupElem g, std::uint64_t serial) const;

 private:
  friend class TGroupNameIndex;
  const std::string& name(GroupElem g) const { return g->Name[CurrentLanguageSlot()]; }
  // AddGroup(S, true) after last, which must be the list's last group (null: the list is empty).
  GroupElem appendGroup(const std::string& S, GroupElem last);
  std::uint32_t m_count = 0;
};

// FindByName and AddGroup(S, true) for many names in a row (the groups a
// table file names per entry): the names are indexed once, so that neither
// costs a walk of the list. Valid only while no group is added, renamed,
// moved or removed other than through it, and the language stays.
class TGroupNameIndex {
 public:
  explicit TGroupNameIndex(TGroups& groups);
  GroupElem Find(const std::string& S) const;
  GroupElem Add(const std::string& S);

 private:
  void index(GroupElem g);
  TGroups& m_groups;
  GroupElem m_last = nullptr;
  // The first group of each name, and of each name as a save writes it.
  std::unordered_map<std::string, GroupElem> m_byName;
  std::unordered_map<std::string, GroupElem> m_byStored;
};

extern TGroups Groups;
