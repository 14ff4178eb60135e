#pragma once
// One group of the table as entries and the table header refer to it; the
// list that owns the groups is table/groups.h.
#include <array>
#include <cstdint>
#include <string>

inline constexpr int kMaxLanguages = 5;

struct tGroupElem {
  std::array<std::string, kMaxLanguages> Name;
  std::uint32_t index = 0;  // the group's number
  bool MarkDel = false;     // marked for deletion by the properties dialog
  // Given once in a run: a holder keeps it next to the pointer, so a group
  // made later at a freed group's address is never taken for that one.
  std::uint64_t Serial = 0;
  tGroupElem* Parent = nullptr;
  tGroupElem* Next = nullptr;
};
using GroupElem = tGroupElem*;
