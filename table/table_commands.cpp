#include "table/table_commands.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/services.h"
#include "core/main_timers.h"
#include "table/elem_value.h"
#include "table/groups.h"
#include "table/table_entries.h"
#include "table/table_grid.h"
#include "table/table_info.h"
#include "table/table_view.h"

namespace {

struct TimerPause {
  TimerPause() { PauseTimers(); }
  ~TimerPause() { ResumeTimers(); }
  TimerPause(const TimerPause&) = delete;
  TimerPause& operator=(const TimerPause&) = delete;
};

// Long table work shows the row it is at in the table's status panel, at most
// twice a second so that showing it costs nothing next to the work.
class RowProgress {
 public:
  void at(int row) {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_last < std::chrono::milliseconds(500)) return;
    m_last = now;
    TableViewPort().ShowTableStatus(LanText(21) + std::to_string(row));
  }

 private:
  std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

// UTF-8 to UTF-16 code units; a malformed byte stands for itself so that
// such texts still compare in a fixed order.
std::u16string ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0xF8) extra = 0;
    char32_t cp = extra == 3 ? (c & 0x07u) : extra == 2 ? (c & 0x0Fu) : extra == 1 ? (c & 0x1Fu) : c;
    bool ok = i + static_cast<std::size_t>(extra) < s.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; ok && k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xC0u) != 0x80u) ok = false;
      else cp = (cp << 6) | (cc & 0x3Fu);
    }
    if (!ok || (extra == 0 && c >= 0x80)) {
      out.push_back(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

const std::string& Description(const TElem& e) {
  const std::size_t lang = TTableInfo.Language >= 1 && TTableInfo.Language <= kMaxLanguages ? TTableInfo.Language - 1u : 0u;
  return e.Desc[lang];
}

std::string GroupName(const TElem& e) {
  if (!e.Group) return {};
  const std::size_t lang = TTableInfo.Language >= 1 && TTableInfo.Language <= kMaxLanguages ? TTableInfo.Language - 1u : 0u;
  return e.Group->Name[lang];
}

// Entries whose address is worked out (emulator map, chain, block, module)
// sort by where they last resolved to.
std::uint64_t SortAddress(const TElem& e) {
  const bool derived = TTableInfo.Emul.UseEmulator || e.IsPointer || e.IsSize || e.ModuleAddressing;
  return derived ? e.RealAddr : e.Addr;
}

}  // namespace

int CompareUtf16(const std::string& a, const std::string& b) {
  const std::u16string ua = ToUtf16(a), ub = ToUtf16(b);
  return ua < ub ? -1 : ua > ub ? 1 : 0;
}

void SortTable(char key) {
  if (ElemList.empty()) return;
  if (key != 'd' && key != 'g' && key != 'a' && key != 'v' && key != 't') return;
  TTableInfo.WasChanged = true;

  // The visible entries with their grid rows, in list order.
  std::vector<TElem*> shown;
  for (const auto& node : ElemList)
    if (IsElemVisible(node->item)) shown.push_back(&node->item);

  if (key == 'v' || key == 't') {
    // Values compare as they are now, not as the last refresh saw them.
    for (std::size_t i = 0; i < shown.size(); ++i)
      SetTableCell(3, static_cast<int>(i + 1), ReadElemValue(*shown[i], 0, true));
  }

  RowProgress progress;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const int r = static_cast<int>(i + 1);
    progress.at(r);
    TElem& e = *shown[i];
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      const int s = static_cast<int>(j + 1);
      TElem& f = *shown[j];
      bool wins = false;
      switch (key) {
        case 'd':
          wins = CompareUtf16(Description(f), Description(e)) < 0;
          break;
        case 'g':
          wins = CompareUtf16(GroupName(f), GroupName(e)) < 0;
          break;
        case 'a': {
          std::uint64_t k = SortAddress(e);
          if (!TTableInfo.is64bit) k &= 0xFFFFFFFFu;
          wins = SortAddress(f) < k;
          break;
        }
        case 't':
          wins = !f.ErrorFlag && (e.ErrorFlag || CompareUtf16(TableCell(3, s), TableCell(3, r)) > 0);
          break;
        case 'v':
          wins = !f.ErrorFlag && (e.ErrorFlag || f.LastValue > e.LastValue);
          break;
        default:
          break;
      }
      if (!wins) continue;
      std::swap(e, f);
      if (key == 't') {
        std::string tr = TableCell(3, r);
        SetTableCell(3, r, TableCell(3, s));
        SetTableCell(3, s, tr);
      }
    }
  }
}

void SortTableCommand(char key) {
  TimerPause pause;
  SortTable(key);
  RebuildTableGrid();
}

std::string TrimZeroFraction(const std::string& text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return text;
  if (text.find_first_not_of('0', dot + 1) != std::string::npos) return text;
  return text.substr(0, dot);
}

void FilterTableByValue(const std::string& filter) {
  if (ElemList.empty()) return;
  TTableInfo.WasChanged = true;
  UnselectAllRows();
  const std::string trimmed = TrimZeroFraction(filter);
  RowProgress progress;
  int row = 0;
  for (const auto& node : ElemList) {
    const TElem& e = node->item;
    if (!IsElemVisible(e)) continue;
    ++row;
    progress.at(row);
    const bool integer = e.IDLocalType >= 1 && e.IDLocalType <= 5;
    if (TableCell(3, row) != (integer ? trimmed : filter)) MarkRow(row);
  }
  DeleteSelected(0, 0);
}

void ClearTable() {
  TableViewPort().UnfixAddressDialog();
  DeleteAllEntries();
}

std::int32_t RoundToInt(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::round(x);  // a half away from zero
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}
