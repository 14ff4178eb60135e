#include "table/freeze.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "core/main_timers.h"
#include "core/pass_view.h"
#include "core/ports.h"
#include "core/real48_ext80.h"
#include "core/settings.h"
#include "core/target_select.h"
#include "table/elem_value.h"
#include "table/table_cells.h"
#include "table/table_view.h"

bool FreezeBusy = false;
std::uint8_t FreezeTick = 0;
TTargetIdentity FreezeTarget;

namespace {

// Freezing pauses while the chosen target is not the frozen entries' own:
// their cells say so for as long as it lasts, the status line once.
bool g_paused = false;

// The freeze cells of the grid's rows (visible entries) shown again.
void showFreezeCells() {
  int row = 0;
  for (const auto& node : ElemList) {
    const TElem& e = node->item;
    if (!IsElemVisible(e)) continue;
    if (++row >= TableRows.RowCount) break;
    SetTableCell(0, row, FreezeCellText(e));
  }
  if (row > 0) TableViewPort().CellsChanged(1, row);
}

// The status line says that freezing pauses: once it goes on again, that
// is said instead, so that the pause is not read as lasting.
bool g_pauseSaid = false;
// The status line says that nothing is frozen: a freeze after it says what is.
bool g_nothingSaid = false;

void sayGoesOn() {
  if (!g_pauseSaid || FreezeTarget.Kind == TTargetIdentity::Kinds::None) return;
  g_pauseSaid = false;
  g_nothingSaid = false;
  CurrentPassView().setStatusText(FreezeGoesOnText(FreezeTarget.Name));
}

// Paused or not; the end of a pause that was said is said too.
void setPaused(bool paused) {
  if (paused == g_paused) return;
  g_paused = paused;
  showFreezeCells();
  if (paused) return;
  if (AnyFrozen) {
    sayGoesOn();
  } else if (g_pauseSaid) {
    g_pauseSaid = false;
    g_nothingSaid = true;
    CurrentPassView().setStatusText(kNothingFrozenText);
  }
}

void sayPaused(const TTargetIdentity& now) {
  CurrentPassView().setStatusText(FreezePausedText(FreezeTarget.Name, now.Name));
  g_pauseSaid = true;
  g_nothingSaid = false;
}

// Whether this tick may write: the chosen target is the very target the
// entries were frozen in (the same process running the same image, or the
// same file), or none is chosen (nothing is reached then). A tick never
// makes another target theirs, not even the same program once their own
// process has ended: only the user's choice of a target does
// (FreezeFollowChosenTarget), or a freeze command.
bool FreezeMayWrite() {
  const TTargetIdentity now = CurrentTargetIdentity();
  if (now.Kind == TTargetIdentity::Kinds::None) return true;
  // Entries frozen before any target (a loaded table) take the first one.
  if (FreezeTarget.Kind == TTargetIdentity::Kinds::None) FreezeTarget = now;
  if (FreezeTarget.Same(now)) {
    setPaused(false);
    return true;
  }
  if (!g_paused) {
    setPaused(true);
    sayPaused(now);
  }
  return false;
}

// Every 11th tick walks the chains of the keep-type entries again; the
// others write at the address of the last resolving access.
constexpr std::uint8_t kResolveEvery = 10;

enum class Order { Less, Equal, Greater, None };

template <typename T>
Order orderOf(T a, T b) {
  return a < b ? Order::Less : b < a ? Order::Greater : Order::Equal;
}

Order orderOfFloats(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return Order::None;
  return orderOf(a, b);
}

std::uint64_t loadLE(const std::uint8_t* p, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

std::int64_t signExtend(std::uint64_t v, std::size_t width) {
  if (width >= 8) return static_cast<std::int64_t>(v);
  const unsigned shift = static_cast<unsigned>(64 - 8 * width);
  return static_cast<std::int64_t>(v << shift) >> shift;
}

bool extendedAsDouble(const std::uint8_t* p, double& out) { return Extended80ToDouble(p, &out); }

// Two values of a numeric base type, native byte order. None: they do not
// compare (not a number, a type without an order).
Order compareNative(std::uint8_t base, const std::uint8_t* a, const std::uint8_t* b) {
  switch (base) {
    case 1:
    case 2:
    case 4:
    case 5: {
      const std::size_t w = TypeSize[base];
      const std::uint64_t ua = loadLE(a, w), ub = loadLE(b, w);
      if (Settings.IntegerView == 1) return orderOf(signExtend(ua, w), signExtend(ub, w));
      return orderOf(ua, ub);
    }
    case 3:
      return orderOf(loadLE(a, 3), loadLE(b, 3));
    case 6: {
      float fa, fb;
      std::memcpy(&fa, a, 4);
      std::memcpy(&fb, b, 4);
      return orderOfFloats(fa, fb);
    }
    case 7:
      return orderOfFloats(Real48ToDouble(a), Real48ToDouble(b));
    case 8: {
      double da, db;
      std::memcpy(&da, a, 8);
      std::memcpy(&db, b, 8);
      return orderOfFloats(da, db);
    }
    case 9: {
      double da = 0, db = 0;
      if (!extendedAsDouble(a, da) || !extendedAsDouble(b, db)) return Order::None;
      return orderOfFloats(da, db);
    }
    default:
      return Order::None;
  }
}

bool isNumeric(std::uint8_t base) { return base >= 1 && base <= 9; }

// Timers off for a freeze command; back on by their standing conditions,
// which the command has brought up to date.
// Freezing takes the current value into Buf, but only from a read that worked:
// a failed read leaves Buf as it was.
void setFrozen(TElem& e, int row, bool freeze) {
  if (freeze) NoteFreezeTarget();
  if (e.Freeze == freeze) return;
  e.Freeze = freeze;
  if (row > 0) SetTableCell(0, row, FreezeCellText(e));
  if (freeze) ReadElemBytes(e, true);
}

// Writes Buf back. A text is written as long as the frozen one: a read in
// between may have taken the length of a shorter text from the target.
void writeBack(TElem& e, bool resolve) {
  if (e.IDLocalType == 11 || e.IDLocalType == 12) {
    const std::size_t frozen = ElemValueExtent(e, e.Buf.data(), e.Buf.size());
    if (frozen > 0) e.Size = frozen;
  }
  WriteElemValue(e, std::string(), true, resolve);
}

// A rise, fall or range entry: its current value taken over, or Buf written back.
void holdWithin(TElem& e, bool resolve) {
  if (!ReadElemBytes(e, false)) return;  // unreadable: neither compared nor written this tick
  bool adopt = !e.BufValid;  // nothing frozen yet: the first good read becomes the frozen value
  const std::uint8_t base = e.IDLocalType;
  if (!adopt && isNumeric(base)) {
    const std::size_t w = TypeSize[base];
    std::uint8_t current[10], frozen[10];
    std::memcpy(current, ElemValueBuffer.data(), w);
    std::memcpy(frozen, e.Buf.data(), w);
    if (e.Reverse) {
      std::reverse(current, current + w);
      std::reverse(frozen, frozen + w);
    }
    adopt = FreezeAdopts(e, current, frozen);
  }
  if (!adopt) {
    writeBack(e, resolve);
    return;
  }
  EnsureElemBuffer(e, static_cast<std::size_t>(e.Size));
  std::memcpy(e.Buf.data(), ElemValueBuffer.data(), static_cast<std::size_t>(e.Size));
  e.BufValid = true;
}

void freezeTickOf(TElem& e, bool resolve) {
  switch (e.FreezeType) {
    case 0:
      // Never zeros that no read put there: the value is held from the first good read on.
      if (e.BufValid) writeBack(e, resolve);
      else ReadElemBytes(e, true);
      break;
    case 1:
    case 2:
    case 3:
      holdWithin(e, resolve);
      break;
    default:
      break;  // counted as frozen, never written
  }
}

}  // namespace

std::string FreezeTypeMark(const TElem& elem) {
  switch (elem.FreezeType) {
    case 0:
      return "x";
    case 1:
      return ">";
    case 2:
      return "<";
    case 3:
      return "><";
    default:
      return {};
  }
}

bool FreezeAdopts(const TElem& elem, const std::uint8_t* current, const std::uint8_t* frozen) {
  const std::uint8_t base = elem.IDLocalType;
  if (!isNumeric(base)) return false;  // texts and byte blocks are always written back
  switch (elem.FreezeType) {
    case 1:
      return compareNative(base, current, frozen) == Order::Greater;
    case 2:
      return compareNative(base, current, frozen) == Order::Less;
    case 3: {
      const Order low = compareNative(base, current, elem.Min.data());
      const Order high = compareNative(base, current, elem.Max.data());
      return (low == Order::Greater || low == Order::Equal) && (high == Order::Less || high == Order::Equal);
    }
    default:
      return false;
  }
}

void NoteFreezeTarget() {
  FreezeTarget = CurrentTargetIdentity();
  setPaused(false);
}

std::string FreezeFollowChosenTarget() {
  if (!AnyFrozen) return {};
  const TTargetIdentity now = CurrentTargetIdentity();
  if (now.Kind == TTargetIdentity::Kinds::None) return {};
  std::string movedFrom;
  if (FreezeTarget.Kind == TTargetIdentity::Kinds::None) {
    FreezeTarget = now;
  } else if (!FreezeTarget.Same(now) && SameTargetAgain(FreezeTarget, now)) {
    // Another process than theirs from now on: the caller names both.
    movedFrom = FreezeTarget.Name;
    FreezeTarget = now;
  }
  if (FreezeTarget.Same(now)) {
    setPaused(false);
    return movedFrom;
  }
  setPaused(true);
  sayPaused(now);
  return {};
}

bool FreezeLeavesReplacedImage() {
  if (!AnyFrozen || FreezeTarget.Kind != TTargetIdentity::Kinds::Process) return false;
  const TTargetIdentity now = CurrentTargetIdentity();
  // Frozen in this very process, in the image it ran before.
  if (now.Kind != TTargetIdentity::Kinds::Process || now.Pid != FreezeTarget.Pid ||
      now.StartTime != FreezeTarget.StartTime || FreezeTarget.Same(now))
    return false;
  const bool running = !g_paused;
  setPaused(true);
  return running;
}

void FreezePauseTargetLetGo() {
  if (AnyFrozen) setPaused(true);
}

bool FreezePaused() { return g_paused; }

std::string FreezeCellText(const TElem& e) {
  if (!e.Freeze) return {};
  const std::string mark = FreezeTypeMark(e);
  return g_paused && !mark.empty() ? std::string(kFreezePausedMark) : mark;
}

std::string FreezeGoesOnText(const std::string& target) {
  return " Freezing goes on: the frozen entries are written into \"" + target + "\".";
}

std::string FrozenNowText(std::uint32_t count) {
  return " " + std::to_string(count) + (count == 1 ? " entry is" : " entries are") + " frozen now.";
}

std::string FreezePausedText(const std::string& owner, const std::string& chosen) {
  return " Freezing paused: frozen in \"" + owner + "\", not in \"" + chosen + "\". Freeze again to write here.";
}

void RecountFrozen() {
  std::uint32_t n = 0;
  for (const auto& node : ElemList)
    if (node->item.Freeze) ++n;
  FrozenCount = n;
  AnyFrozen = n > 0;
  // Nothing frozen: the next entries frozen (or a loaded table's) take the
  // target they are first written into.
  if (n == 0) {
    FreezeTarget = TTargetIdentity{};
    setPaused(false);
  } else if (g_nothingSaid) {
    g_nothingSaid = false;
    CurrentPassView().setStatusText(FrozenNowText(n));
  }
}

void RefreshFreeze() {
  if (FreezeBusy) return;
  FreezeBusy = true;
  struct Done {
    ~Done() { FreezeBusy = false; }
  } done;
  // An ended process is closed here, so that the writes below fail at once.
  IsTargetAlive(false);
  if (!FreezeMayWrite()) return;
  bool resolve = false;
  if (++FreezeTick > kResolveEvery) {
    FreezeTick = 0;
    resolve = true;
  }
  // By index: a nested event loop (a signature rescan behind a module lookup)
  // may change the list; an entry moved past is met again next tick.
  for (std::size_t i = 0; i < ElemList.size(); ++i) {
    TElem& e = ElemList[i]->item;
    if (!e.Freeze) continue;
    // One entry that fails in any way never keeps the others from their write.
    try {
      freezeTickOf(e, resolve);
    } catch (const std::exception&) {
      e.ErrorFlag = true;
    }
  }
  RecountFrozen();
  if (!AnyFrozen) ShellPort().EnableFreezeTimer(false);
}

void FreezeSelected(bool freeze, int first, int last) {
  TimerPause pause;
  int row = 0;
  for (const auto& node : ElemList) {
    TElem& e = node->item;
    if (!IsElemVisible(e)) continue;
    ++row;
    if (RowInScope(row, first, last)) setFrozen(e, row, freeze);
  }
  RecountFrozen();
}

void ToggleFreezeAtRow(int row) {
  TElem* e = FindVisibleElement(row);
  if (!e) return;
  setFrozen(*e, row, !e->Freeze);
  RecountFrozen();
  ShellPort().EnableFreezeTimer(AnyFrozen);
}
