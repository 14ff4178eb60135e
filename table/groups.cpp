/*
 * Keeps the table's groups as a singly linked list that owns its elements, and finds, names,
 * nests, reorders and deletes them. Appending hands out a list number, which a renumbering may
 * change, and a serial, which stays with the group for life. Names are read in the table's current
 * language, so changing the language changes what a lookup finds. Parent links form a second
 * structure over the same elements; walks up them are bounded by the group count or track what
 * they have visited, since links read from a file may loop until CutParentLoops has run.
 */
#include "table/groups.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/text_util.h"
#include "table/table_header.h"
#include "table/field_text.h"

TGroups Groups;

namespace {
std::uint64_t g_lastSerial = 0;  // shared by every list, never reset
}  // namespace

TGroups::~TGroups() { DeleteAll(); }

std::size_t CurrentLanguageSlot() {
  const int lang = TTableInfo.Language;
  return static_cast<std::size_t>(lang >= 1 && lang <= kMaxLanguages ? lang - 1 : 0);
}

// Others must leave out the group being renamed, or keeping its own name would be refused as a
// duplicate.
std::string GroupNameRefusal(const std::string& name, const std::vector<std::string>& others) {
  if (TrimBlanks(name).empty()) return "A group needs a name: the group keeps the one it had.";
  // Compared as saved: two names that a save would make one cannot pick one group.
  const std::string stored = StoredFieldText(name);
  if (std::any_of(others.begin(), others.end(), [&](const std::string& o) { return StoredFieldText(o) == stored; }))
    return "Another group is named " + QuotedText(name) + " already: the group keeps the name it had.";
  return {};
}

GroupElem TGroups::AddGroup(const std::string& S, bool ISNUL) {
  if (!ISNUL) {
    if (S.empty()) return nullptr;
    if (GroupElem found = FindByName(S)) return found;
  }
  GroupElem last = FirstGroup;
  while (last && last->Next) last = last->Next;
  return appendGroup(S, last);
}

GroupElem TGroups::appendGroup(const std::string& S, GroupElem last) {
  auto* g = new tGroupElem;
  // Deleting a group does not lower GroupNumber: after 1, 2, 3 lose 2, the next group gets 4, and
  // numbers have gaps until CountGroups closes them.
  g->index = ++GroupNumber;
  g->Serial = ++g_lastSerial;
  const int count = TableLanguageCount();
  // With no languages set up yet the count is 0; one slot is still filled, the one
  // CurrentLanguageSlot falls back to, so the new group can be found by name.
  const int langs = count < 1 ? 1 : count;
  for (int i = 0; i < langs && i < kMaxLanguages; ++i) g->Name[static_cast<std::size_t>(i)] = S;
  (last ? last->Next : FirstGroup) = g;
  ++m_count;
  return g;
}

TGroupNameIndex::TGroupNameIndex(TGroups& groups) : m_groups(groups) {
  for (GroupElem g = groups.FirstGroup; g; g = g->Next) {
    index(g);
    m_last = g;
  }
}

void TGroupNameIndex::index(GroupElem g) {
  const std::string& n = m_groups.name(g);
  // emplace leaves an existing key alone, so among duplicates the earliest in list order stays, as
  // a walk of the list would find.
  m_byName.emplace(n, g);
  m_byStored.emplace(StoredFieldText(n), g);
}

GroupElem TGroupNameIndex::Find(const std::string& S) const {
  // As FindByName: the first of that name, else the first of that saved name.
  if (const auto found = m_byName.find(S); found != m_byName.end()) return found->second;
  const auto found = m_byStored.find(StoredFieldText(S));
  return found != m_byStored.end() ? found->second : nullptr;
}

GroupElem TGroupNameIndex::Add(const std::string& S) {
  m_last = m_groups.appendGroup(S, m_last);
  index(m_last);
  return m_last;
}

GroupElem TGroups::SelectGroup(const std::string& S) {
  // Text holding "//" never creates a group; it is compared only with the full names of groups
  // that have a parent.
  if (S.find("//") == std::string::npos) return AddGroup(S, false);
  for (GroupElem g = FirstGroup; g; g = g->Next)
    if (g->Parent && FullName(g) == S) return g;
  return nullptr;
}

GroupElem TGroups::FindByName(const std::string& S) const {
  for (GroupElem g = FirstGroup; g; g = g->Next)
    if (name(g) == S) return g;
  // A name that a save would make another's finds that group rather than
  // making a second of the same saved name.
  const std::string stored = StoredFieldText(S);
  // A second pass, so that an exact match late in the list wins over an earlier group that merely
  // saves to the same name.
  for (GroupElem g = FirstGroup; g; g = g->Next)
    if (StoredFieldText(name(g)) == stored) return g;
  return nullptr;
}

GroupElem TGroups::FindByNumber(std::uint32_t n) const {
  if (n == 0) return nullptr;
  for (GroupElem g = FirstGroup; g; g = g->Next)
    if (g->index == n) return g;
  return nullptr;
}

std::string TGroups::GetName(GroupElem GP) const {
  if (!GP) return {};
  // With a top-level "Ammo" and another "Ammo" under "Player", the first is shown as "Ammo" and
  // the second as "Ammo//Player".
  if (GP->Parent && CountGroup(name(GP)) > 1) return FullName(GP);
  return name(GP);
}

std::string TGroups::FullName(GroupElem GP) const {
  std::string text = name(GP);
  // Bounded by the group count, so a damaged chain cannot hang the caller.
  std::uint32_t steps = 0;
  for (GroupElem p = GP->Parent; p && steps < m_count; p = p->Parent, ++steps) text += "//" + name(p);
  return text;
}

std::uint32_t TGroups::CountGroup(const std::string& NG) const {
  std::uint32_t n = 0;
  for (GroupElem g = FirstGroup; g; g = g->Next)
    if (name(g) == NG) ++n;
  return n;
}

std::vector<std::string> TGroups::GetGroupList() const {
  std::vector<std::string> list;
  for (GroupElem g = FirstGroup; g; g = g->Next) list.push_back(GetName(g));
  return list;
}

bool TGroups::BelongsToGroup(GroupElem Elem, GroupElem Group) const {
  if (Elem == Group) return true;
  if (!Elem || !Group) return false;
  std::uint32_t steps = 0;
  for (GroupElem p = Elem->Parent; p && steps < m_count; p = p->Parent, ++steps)
    if (p == Group) return true;
  return false;
}

bool TGroups::DeleteGroup(GroupElem GP) {
  if (!GP) return false;
  if (TTableInfo.VisibleGroup == GP) TTableInfo.VisibleGroup = nullptr;
  // Children, entries and the visible group let go of GP before it is freed, so none of them is
  // left pointing at it.
  for (GroupElem g = FirstGroup; g; g = g->Next)
    if (g->Parent == GP) g->Parent = nullptr;
  UngroupEntries(GP);
  GroupElem prev = nullptr;
  for (GroupElem g = FirstGroup; g; prev = g, g = g->Next) {
    if (g != GP) continue;
    (prev ? prev->Next : FirstGroup) = g->Next;
    delete g;
    --m_count;
    return true;
  }
  return false;
}

void TGroups::MarkDelFalse() {
  for (GroupElem g = FirstGroup; g; g = g->Next) g->MarkDel = false;
}

void TGroups::DeleteMarked() {
  GroupElem g = FirstGroup;
  while (g) {
    // Taken before the call, because DeleteGroup frees g and its Next with it.
    GroupElem next = g->Next;
    if (g->MarkDel) DeleteGroup(g);
    g = next;
  }
}

bool TGroups::Holds(GroupElem g, std::uint64_t serial) const {
  if (!g) return false;
  // The serial is read through the list's own element only after the addresses match. It tells
  // apart a new group that was allocated at a freed group's address.
  for (GroupElem p = FirstGroup; p; p = p->Next)
    if (p == g) return p->Serial == serial;
  return false;
}

void TGroups::DeleteAll() {
  while (FirstGroup) {
    GroupElem next = FirstGroup->Next;
    delete FirstGroup;
    FirstGroup = next;
  }
  GroupNumber = 0;
  m_count = 0;
}

void TGroups::CountGroups() {
  std::uint32_t n = 0;
  for (GroupElem g = FirstGroup; g; g = g->Next) g->index = ++n;
  GroupNumber = n;
}

bool TGroups::SetParent(GroupElem GP, GroupElem NewParent) {
  if (!GP) return false;
  std::uint32_t steps = 0;
  // Climbs from the new parent: meeting GP means it is GP itself or one of its descendants. A null
  // NewParent skips the walk and makes GP top-level.
  for (GroupElem p = NewParent; p && steps <= m_count; p = p->Parent, ++steps)
    if (p == GP) return false;
  GP->Parent = NewParent;
  return true;
}

int TGroups::CutParentLoops() {
  // One walk up from each group not seen yet, in time linear in the groups:
  // a parent met again on the same walk closes a loop, and that link is cut.
  std::unordered_map<GroupElem, std::uint8_t> state;  // 1 on this walk, 2 done
  std::vector<GroupElem> walk;
  int cut = 0;
  for (GroupElem g = FirstGroup; g; g = g->Next) {
    if (state[g] != 0) continue;
    walk.clear();
    for (GroupElem p = g;;) {
      state[p] = 1;
      walk.push_back(p);
      GroupElem up = p->Parent;
      if (!up) break;
      const std::uint8_t s = state[up];
      if (s == 1) {
        // For A under B, B under C, C under A, the walk from A reaches C and finds A marked 1, so
        // C becomes top-level and A and B keep their parents.
        p->Parent = nullptr;
        ++cut;
        break;
      }
      if (s == 2) break;
      p = up;
    }
    // Later walks that reach these groups stop there, as everything above them is already free of
    // loops.
    for (GroupElem w : walk) state[w] = 2;
  }
  return cut;
}

void TGroups::RelinkInOrder(const std::vector<GroupElem>& order) {
  std::unordered_set<GroupElem> listed;
  for (GroupElem g = FirstGroup; g; g = g->Next) listed.insert(g);
  std::vector<GroupElem> seq;
  std::unordered_set<GroupElem> placed;
  // Null, unlisted and repeated pointers are dropped by address, without being dereferenced: list
  // A, B, C, D with order C, A, C gives C, A, B, D.
  for (GroupElem g : order)
    if (listed.count(g) && placed.insert(g).second) seq.push_back(g);
  for (GroupElem g = FirstGroup; g; g = g->Next)
    if (!placed.count(g)) seq.push_back(g);
  FirstGroup = seq.empty() ? nullptr : seq.front();
  // Next is rewritten only now, since the loops above still walk the old links. The index numbers
  // keep their old values until CountGroups runs.
  for (std::size_t i = 0; i < seq.size(); ++i) seq[i]->Next = i + 1 < seq.size() ? seq[i + 1] : nullptr;
}
