#include "table/table_commands.h"

#include <array>
#include <chrono>
#include <iomanip>
#include <sstream>
#include <string_view>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/real48_ext80.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/text_util.h"
#include "core/typed_value.h"
#include "core/value_parser.h"
#include "core/value_types.h"
#include "platform/codepage.h"
#include "core/main_timers.h"
#include "table/pointer_commands.h"
#include "table/elem_value.h"
#include "table/groups.h"
#include "table/table_entries.h"
#include "table/grid_fill.h"
#include "table/table_info.h"
#include "table/table_view.h"

namespace {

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

const std::string& Description(const TElem& e) {
  const std::size_t lang = TTableInfo.Language >= 1 && TTableInfo.Language <= kMaxLanguages ? TTableInfo.Language - 1u : 0u;
  return e.Desc[lang];
}

std::string GroupName(const TElem& e) {
  if (!e.Group) return {};
  const std::size_t lang = TTableInfo.Language >= 1 && TTableInfo.Language <= kMaxLanguages ? TTableInfo.Language - 1u : 0u;
  return e.Group->Name[lang];
}

}  // namespace

int CompareUtf16(const std::string& a, const std::string& b) {
  const std::u16string ua = plat::Utf8ToUtf16(a), ub = plat::Utf8ToUtf16(b);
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
  const std::size_t n = shown.size();

  // Each entry's key, taken once: the order is then one n·log n sort of
  // indices. Values compare as they are now, not as the last refresh saw
  // them; the read never touches a frozen entry's held value.
  std::vector<std::u16string> texts;
  std::vector<std::uint64_t> addresses;
  std::vector<double> values;
  std::vector<char> unreadable;
  RowProgress progress;
  if (key == 'd' || key == 'g' || key == 't') texts.resize(n);
  if (key == 'a') addresses.resize(n);
  if (key == 'v' || key == 't') {
    values.resize(n);
    unreadable.resize(n);
  }
  const std::uint64_t mask = TTableInfo.is64bit ? ~std::uint64_t{0} : 0xFFFFFFFFu;
  std::vector<std::string> valueTexts(key == 't' || key == 'v' ? n : 0);
  for (std::size_t i = 0; i < n; ++i) {
    progress.at(static_cast<int>(i + 1));
    TElem& e = *shown[i];
    switch (key) {
      case 'd':
        texts[i] = plat::Utf8ToUtf16(Description(e));
        break;
      case 'g':
        texts[i] = plat::Utf8ToUtf16(GroupName(e));
        break;
      case 'a':
        // A 32-bit table knows only the low halves: both keys are cut alike.
        addresses[i] = ElemMoveAddress(e) & mask;
        break;
      case 'v':
      case 't': {
        std::string text = ReadElemValue(e, 0, false);
        unreadable[i] = e.ErrorFlag;
        values[i] = e.LastValue;
        if (key == 't') texts[i] = plat::Utf8ToUtf16(text);
        valueTexts[i] = std::move(text);
        break;
      }
      default:
        break;
    }
  }

  // Ascending for descriptions, group names and addresses; descending for
  // values and value texts, unreadable entries last (a value that is no
  // number goes after the numbers). Equal keys keep their order.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  const auto before = [&](std::size_t a, std::size_t b) {
    switch (key) {
      case 'd':
      case 'g':
        return texts[a] < texts[b];
      case 'a':
        return addresses[a] < addresses[b];
      case 't':
        if (unreadable[a] != unreadable[b]) return !unreadable[a];
        return !unreadable[a] && texts[a] > texts[b];
      case 'v': {
        if (unreadable[a] != unreadable[b]) return !unreadable[a];
        if (unreadable[a]) return false;
        const bool nanA = std::isnan(values[a]), nanB = std::isnan(values[b]);
        if (nanA != nanB) return nanB;
        return !nanA && values[a] > values[b];
      }
      default:
        return false;
    }
  };
  std::stable_sort(order.begin(), order.end(), before);

  // The entries take their new places by content; the nodes stay where they are.
  std::vector<TElem> sorted;
  sorted.reserve(n);
  for (std::size_t i = 0; i < n; ++i) sorted.push_back(std::move(*shown[order[i]]));
  for (std::size_t i = 0; i < n; ++i) *shown[i] = std::move(sorted[i]);
  if (!valueTexts.empty())
    for (std::size_t i = 0; i < n; ++i) SetTableCell(3, static_cast<int>(i + 1), valueTexts[order[i]]);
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

std::string RemoveEntriesQuestion(std::size_t removed, std::size_t total) {
  return "Remove " + std::to_string(removed) + " of " + std::to_string(total) + " entries?";
}

namespace {

// Entries not yet saved are not dropped on one click: the user is told how
// many go and may keep them. A saved table can be loaded again, so it is
// not asked about.
bool mayRemoveEntries(std::size_t removed) {
  if (!TTableInfo.WasChanged || removed == 0) return true;
  return AskQuestion(LanText(22), RemoveEntriesQuestion(removed, ElemCount()));
}

}  // namespace

void FilterTableByValue(const std::string& filter) {
  if (ElemList.empty()) return;
  UnselectAllRows();
  const std::string trimmed = TrimZeroFraction(filter);
  RowProgress progress;
  int row = 0;
  std::size_t removed = 0;
  for (const auto& node : ElemList) {
    const TElem& e = node->item;
    if (!IsElemVisible(e)) continue;
    ++row;
    progress.at(row);
    const bool integer = e.IDLocalType >= 1 && e.IDLocalType <= 5;
    // Each entry's own value: the grid holds values only for the rows on
    // screen, and a row off screen must not be deleted for an empty cell.
    // Read without copying, so a frozen entry keeps the value it holds.
    const std::string shown = ReadElemValue(node->item, 0, false);
    if (shown != (integer ? trimmed : filter)) {
      MarkRow(row);
      ++removed;
    }
  }
  if (!mayRemoveEntries(removed)) {
    UnselectAllRows();
    return;
  }
  TTableInfo.WasChanged = true;
  DeleteSelected(0, 0);
}

namespace {

// A value in the five numeric forms of a parser slot, so that a step can be
// added form by form.
struct SlotForms {
  std::int64_t Int = 0;
  float Single = 0;
  double Real48 = 0;
  double Double = 0;
  TExtendedForm Extended = 0;

  static SlotForms FromSlot1() {
    return {ParsedInt[1], ParsedSingle[1], Real48ToDouble(ParsedReal48[1]), ParsedDouble[1], ParsedExtended[1]};
  }
  void toSlot1() const {
    ParsedInt[1] = Int;
    ParsedSingle[1] = Single;
    DoubleToReal48(Real48, ParsedReal48[1]);  // in range: it came from one
    ParsedDouble[1] = Double;
    ParsedExtended[1] = Extended;
  }
  // add(step), false when the form of float type id (6..9) would leave its
  // range: infinity, or past the 6-byte real's largest value.
  bool addHolds(const SlotForms& step, std::uint8_t id) {
    if (id == 7) {
      std::uint8_t r[6];
      try {
        DoubleToReal48(Real48 + step.Real48, r);
      } catch (const std::exception&) {
        return false;
      }
    }
    add(step);
    switch (id) {
      case 6: return std::isfinite(Single);
      case 8: return std::isfinite(Double);
      case 9: return std::isfinite(static_cast<long double>(Extended));
      default: return true;
    }
  }
  void add(const SlotForms& step) {
    Int = static_cast<std::int64_t>(static_cast<std::uint64_t>(Int) + static_cast<std::uint64_t>(step.Int));
    Single += step.Single;
    // Held as the 6-byte real holds it, as it is written; a sum beyond its
    // range stays where it was (only a 6-byte entry could be given it).
    std::uint8_t r[6];
    try {
      DoubleToReal48(Real48 + step.Real48, r);
      Real48 = Real48ToDouble(r);
    } catch (const std::exception&) {
    }
    Double += step.Double;
    Extended += step.Extended;
  }
};

// The step in every numeric form (the 8-byte integer and the floats).
// above: its integer is 2^63 or more (ParsedIntAbove).
SlotForms stepForms(const std::string& stepText, TInputBase base, bool* above = nullptr,
                    TTypeFlags* fits = nullptr) {
  TTypeFlags stepFlags;
  ClearTypeFlags(stepFlags);
  for (int t = 5; t <= 9; ++t) stepFlags[static_cast<std::size_t>(t)] = true;
  try {
    ParseValue(stepText, 1, stepFlags, base);
  } catch (const std::exception&) {
    // Too large for the 6-byte real: the other forms are read without it.
    stepFlags[7] = false;
    ParseValue(stepText, 1, stepFlags, base);
  }
  SlotForms step = SlotForms::FromSlot1();
  if (above) *above = ParsedIntAbove[1];
  if (fits) *fits = stepFlags;
  if (!stepFlags[7]) step.Real48 = 0;
  return step;
}

// An integer as the number it stands for, a sign and a magnitude, so that
// value + n steps is computed without wrapping past 64 bits.
struct SignedMagnitude {
  bool negative = false;
  std::uint64_t magnitude = 0;

  static SignedMagnitude Of(std::int64_t bits, bool above) {
    if (above || bits >= 0) return {false, static_cast<std::uint64_t>(bits)};
    return {true, 0 - static_cast<std::uint64_t>(bits)};
  }
};

// start + n * step; false when it leaves -2^63 .. 2^64 - 1, which no
// integer type holds. bits and above as in a parser slot.
bool steppedExactly(SignedMagnitude start, SignedMagnitude step, std::uint64_t n, std::int64_t& bits, bool& above) {
  std::uint64_t move = 0;
  if (__builtin_mul_overflow(step.magnitude, n, &move)) return false;
  SignedMagnitude r;
  if (start.negative == step.negative || move == 0) {
    if (__builtin_add_overflow(start.magnitude, move, &r.magnitude)) return false;
    r.negative = start.negative;
  } else if (start.magnitude >= move) {
    r = {start.negative, start.magnitude - move};
  } else {
    r = {step.negative, move - start.magnitude};
  }
  constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
  if (r.negative && r.magnitude > kTopBit) return false;
  bits = static_cast<std::int64_t>(r.negative ? 0 - r.magnitude : r.magnitude);
  above = !r.negative && r.magnitude >= kTopBit;
  return true;
}

std::string tooLongRefusal(const std::string& box, const std::string& text) {
  constexpr std::size_t kRoom = sizeof(Settings.SetValueText.s);
  static_assert(kRoom == sizeof(Settings.SetValueStep.s));
  if (text.size() <= kRoom) return "";
  return box + ": " + QuotedText(text) + " is too long: the box takes at most " + std::to_string(kRoom) +
         " characters (a character outside ASCII counts two to four).";
}

// The number a text entry with a step counts from: the value text read with
// every numeric type.
bool readCountedText(const std::string& text, TInputBase base) {
  TTypeFlags flags;
  SetAllTypeFlags(flags);
  try {
    ParseValue(text, 1, flags, base);
  } catch (const std::exception&) {
    // Too large for the 6-byte real: every other type may still take it.
    flags[7] = false;
    try {
      ParseValue(text, 1, flags, base);
    } catch (const std::exception&) {
      return false;
    }
  }
  return true;
}

// A float entry is among the visible rows first..last.
bool floatInScope(int first, int last) {
  int row = 0;
  for (const auto& node : ElemList) {
    const TElem& e = node->item;
    if (!IsElemVisible(e)) continue;
    ++row;
    if (RowInScope(row, first, last) && e.IDLocalType >= 6 && e.IDLocalType <= 9) return true;
  }
  return false;
}

}  // namespace

std::string SetSelectedValues(int first, int last, const std::string& valueText, const std::string& stepText,
                              TInputBase base) {
  // Every entry in scope must take the value and the step must be a number,
  // or nothing is written: a value half applied is worse than none. The
  // value is read for each entry's own type, as its value cell reads it.
  // An empty box is no value: OK with it says so rather than doing nothing.
  if (TrimBlanks(valueText).empty())
    return "Value: no value was typed. Accepted: a value of the marked entries' types, or an expression.";
  const std::string& typed = valueText;
  const bool hasStep = !stepText.empty() && stepText != "0";
  // The dialog keeps both texts for its next opening in 80 bytes; a longer
  // one is refused whole rather than written or kept cut.
  if (std::string refusal = tooLongRefusal("Value", valueText); !refusal.empty()) return refusal;
  if (std::string refusal = tooLongRefusal("Step", stepText); !refusal.empty()) return refusal;
  {
    int row = 0;
    for (const auto& node : ElemList) {
      const TElem& e = node->item;
      if (!IsElemVisible(e)) continue;
      ++row;
      if (!RowInScope(row, first, last)) continue;
      if (std::string refusal = TypedValueRefusal("Value", typed, e.IDLocalType, base); !refusal.empty())
        return refusal;
    }
    if (hasStep) {
      // The step is read as a decimal float reads it ("1e3" is 1000). A step
      // made by a bit operator ("1 shl 3") is the integer it makes to integer
      // entries; it would step a float entry by a bit pattern.
      if (std::string refusal = TypedValueRefusal("Step", stepText, 8, base); !refusal.empty()) {
        TTypeFlags asInteger;
        ClearTypeFlags(asInteger);
        asInteger[5] = true;
        const bool bits = ParseValue(stepText, 1, asInteger, base);
        if (!bits || floatInScope(first, last) || !ReadTypedValue(stepText, 5, base)) return refusal;
      }
      // No entry is stepped past its type. An integer entry would wrap (a
      // byte stepped from 250 by 5 to 260 would hold 4, an 8-byte entry from
      // FFFFFFFFFFFFFFFFh by 1 to 0): worked out exactly, a step of 2^63 or
      // more is no negative one. A 4-byte float would hold infinity, a 6-byte
      // real would keep its last value unsaid.
      bool stepAbove = false;
      TTypeFlags stepFits;
      const SlotForms stepAsForms = stepForms(stepText, base, &stepAbove, &stepFits);
      const SignedMagnitude step = SignedMagnitude::Of(stepAsForms.Int, stepAbove);
      // Each type reads the value once, when its first entry comes.
      std::array<std::optional<SignedMagnitude>, 6> start{};
      const auto integerRefusal = [&](std::uint8_t id, std::uint64_t n) {
        if (!start[id]) {
          ReadTypedValue(typed, id, base);
          start[id] = SignedMagnitude::Of(ParsedInt[1], ParsedIntAbove[1]);
        }
        std::int64_t value = 0;
        bool above = false;
        const bool overflow = !steppedExactly(*start[id], step, n, value, above);
        return SteppedValueRefusal("Step", stepText, value, above, overflow, id);
      };
      // A float type adds the steps one by one, as the write does, catching
      // up when its next entry comes.
      std::array<std::optional<SlotForms>, 10> at{};
      std::array<std::uint64_t, 10> steps{};
      const auto floatRefusal = [&](std::uint8_t id, std::uint64_t n) -> std::string {
        if (!at[id]) {
          ReadTypedValue(typed, id, base);
          at[id] = SlotForms::FromSlot1();
        }
        // A step the type cannot hold itself would not be added at all.
        if (n > 0 && !stepFits[id]) return SteppedFloatRefusal("Step", stepText, id);
        for (; steps[id] < n; ++steps[id])
          if (!at[id]->addHolds(stepAsForms, id)) return SteppedFloatRefusal("Step", stepText, id);
        return "";
      };
      // An integer entry's refusal goes before any float entry's.
      std::string floatRefused;
      row = 0;
      std::uint64_t n = 0;
      for (const auto& node : ElemList) {
        const TElem& e = node->item;
        if (!IsElemVisible(e)) continue;
        ++row;
        if (!RowInScope(row, first, last)) continue;
        const std::uint8_t id = e.IDLocalType;
        if (id >= 1 && id <= 5) {
          if (std::string refusal = integerRefusal(id, n); !refusal.empty()) return refusal;
        } else if (id >= 6 && id <= 9 && floatRefused.empty()) {
          floatRefused = floatRefusal(id, n);
        }
        ++n;
      }
      if (!floatRefused.empty()) return floatRefused;
    }
  }
  TimerPause pause;

  const SlotForms step = hasStep ? stepForms(stepText, base) : SlotForms{};
  const bool fixedPoint = stepText.find('.') != std::string::npos;

  const std::string& value = typed;

  // Entry n in scope takes the value plus n steps, added one by one in each
  // form; each type keeps its own reading of the value and catches up on the
  // steps when its next entry comes. Slot 0: the number of stepped texts.
  struct Running {
    bool read = false;
    int at = 0;
    SlotForms forms;
  };
  std::array<Running, kTypeIdCount + 1> running{};
  int row = 0, n = 0;
  for (const auto& node : ElemList) {
    TElem& e = node->item;
    if (!IsElemVisible(e)) continue;
    ++row;
    if (!RowInScope(row, first, last)) continue;
    const bool variable = e.IDLocalType <= kTypeIdCount && TypeSize[e.IDLocalType] == 0;
    std::string text = value;
    const std::size_t slot = variable && hasStep ? 0 : e.IDLocalType <= kTypeIdCount ? e.IDLocalType : 0;
    if (hasStep && e.IDLocalType != 25) {
      Running& r = running[slot];
      if (!r.read) {
        if (variable) readCountedText(value, base);
        else ReadTypedValue(value, e.IDLocalType, base);
        r.forms = SlotForms::FromSlot1();
        r.read = true;
      }
      for (; r.at < n; ++r.at) r.forms.add(step);
      r.forms.toSlot1();
    } else {
      ReadTypedValue(value, e.IDLocalType, base);
    }
    if (variable) {
      if (hasStep) {
        std::ostringstream out;
        if (fixedPoint)
          out << std::fixed << std::setprecision(Settings.DecimalDigits) << static_cast<long double>(ParsedExtended[1]);
        else
          out << ParsedInt[1];
        text = out.str();
        // Written by the program in decimal, and read so.
        ReadTypedValue(text, e.IDLocalType, TInputBase::Decimal);
      }
      e.Size = plat::Utf8ToUtf16(text).size();
      SetTableCell(4, row, EntryTypeText(e));
    }
    WriteElemValue(e, text, false, true);
    ++n;
  }
  RefreshTableValues();
  return "";
}

void ClearTable() {
  if (!mayRemoveEntries(ElemCount())) return;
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
