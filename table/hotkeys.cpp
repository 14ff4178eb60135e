#include "table/hotkeys.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>

#include "core/active_form.h"
#include "core/ports.h"
#include "core/main_timers.h"
#include "core/pass_gate.h"
#include "core/process_commands.h"
#include "core/process_list.h"
#include "core/real48_ext80.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/typed_value.h"
#include "core/value_parser.h"
#include "core/value_format.h"
#include "core/value_types.h"
#include "scan/pass_display.h"
#include "scan/results_target.h"
#include "scan/search_state.h"
#include "table/elem_value.h"
#include "table/freeze.h"
#include "table/table_grid.h"
#include "table/table_view.h"

bool HotkeyBusy = false;
std::uint32_t EntryKeysTick = 0;
std::uint64_t PopupPrevWindow = 0;
bool PopupTookFocus = false;

bool HotkeyDesk::ProcessChosen() { return ChosenProcessRow() >= 0; }
void HotkeyDesk::SelectForegroundProcess() { ::SelectForegroundProcess(); }
void HotkeyDesk::SuspendProcess() { ::SuspendProcess(); }
void HotkeyDesk::ResumeProcess() { ::ResumeProcess(); }
std::uint64_t HotkeyDesk::ForegroundWindow() { return 0; }
bool HotkeyDesk::ForegroundIsOwn() { return true; }
void HotkeyDesk::BringToFront() {}
void HotkeyDesk::ActivateWindow(std::uint64_t) {}
void HotkeyDesk::SetStayOnTop(bool) {}
void HotkeyDesk::SaveMemoryDump() {}
void HotkeyDesk::Beep() {}

namespace {

HotkeyDesk g_headlessDesk;
HotkeyDesk* g_desk = nullptr;

std::uint32_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

std::uint32_t (*g_tick)() = monotonicMs;

constexpr std::uint32_t kEntryKeysInterval = 300;

bool isFixedSize(const TElem& e) { return e.IDLocalType >= 1 && e.IDLocalType <= kTypeIdCount && TypeSize[e.IDLocalType] != 0; }

void cellsChanged(int row) {
  if (row > 0) TableViewPort().CellsChanged(row, row);
}

void setValueCell(int row, const std::string& text) {
  if (row <= 0) return;
  SetTableCell(3, row, text);
  cellsChanged(row);
}

// Popup: the main window to the front when another program's window is; the
// window it took the focus from is kept for the switch back.
bool popup() {
  HotkeyDesk& desk = HotkeyDeskPort();
  if (!desk.ProcessChosen()) desk.SelectForegroundProcess();
  const std::uint64_t front = desk.ForegroundWindow();
  if (desk.ForegroundIsOwn()) return false;
  PopupTookFocus = true;
  PopupPrevWindow = front;
  desk.BringToFront();
  return true;
}

void stayOnTop(bool on) {
  Settings.AlwaysOnTop = on ? 1 : 0;
  if (on) ActiveFormId = 1;
  HotkeyDeskPort().SetStayOnTop(on);
}

void runGlobalSlots(std::uint64_t vk, std::uint64_t mods) {
  HotkeyDesk& desk = HotkeyDeskPort();
  const THotKey* g = Settings.GlobalHotKeys;
  auto hit = [&](int slot) { return HotKeyMatches(g[slot], vk, mods); };
  if (hit(0)) popup();
  const bool toggle = g[4].button == g[5].button && g[4].lParam == g[5].lParam;
  if (toggle) {
    if (hit(4)) stayOnTop(Settings.AlwaysOnTop == 0);
  } else {
    if (hit(4)) stayOnTop(true);
    if (hit(5)) stayOnTop(false);
  }
  if (hit(1)) desk.SelectForegroundProcess();
  if (hit(6)) desk.SuspendProcess();
  if (hit(8)) desk.ResumeProcess();
  if (hit(7) && popup()) desk.SuspendProcess();
  if (hit(9)) {
    desk.ResumeProcess();
    if (PopupTookFocus) desk.ActivateWindow(PopupPrevWindow);
  }
  // A dump is a pass of its own, and its step replaces the one a running
  // pass (or the speed test) is making.
  if (hit(10) && !RefusedWhilePassRuns()) {
    if (!desk.ProcessChosen()) desk.SelectForegroundProcess();
    // A new search replaces the one shown, files and all, and results put
    // away for another target: the dump's step would be written over theirs.
    if (FirstPass || ResultsAreAway()) ForgetSearch();
    Settings.SearchMode = 6;
    desk.SaveMemoryDump();
    FirstPass = false;
    desk.Beep();
  }
}

void runEntryKeys(std::uint64_t vk, std::uint64_t mods) {
  int row = 0;
  // An action may read or write but never adds or removes entries; the walk
  // goes by index so that it stays sound even if it did.
  for (std::size_t i = 0; i < ElemList.size(); ++i) {
    TElem& e = ElemList[i]->item;
    const bool shown = IsElemVisible(e);
    if (shown) ++row;
    const int at = shown ? row : 0;
    const bool sameKeys = e.FreezeKey.button == e.UnFreezeKey.button && e.FreezeKey.lParam == e.UnFreezeKey.lParam;
    if (sameKeys) {
      if (HotKeyMatches(e.FreezeKey, vk, mods)) {
        if (!e.Freeze)
          HotkeyFreeze(e, at);
        else
          HotkeyUnfreeze(e, at);
      }
    } else if (HotKeyMatches(e.FreezeKey, vk, mods)) {
      HotkeyFreeze(e, at);
    } else if (HotKeyMatches(e.UnFreezeKey, vk, mods)) {
      HotkeyUnfreeze(e, at);
    }
    if (HotKeyMatches(e.SetValueKey1, vk, mods))
      HotkeySetValue(e, e.ForSetValue1, at);
    else if (HotKeyMatches(e.SetValueKey2, vk, mods))
      HotkeySetValue(e, e.ForSetValue2, at);
    else if (HotKeyMatches(e.AddValueKey1, vk, mods))
      HotkeyAddValue(e, e.ForAddValue1, at);
    else if (HotKeyMatches(e.AddValueKey2, vk, mods))
      HotkeyAddValue(e, e.ForAddValue2, at);
  }
}

std::uint64_t loadLE(const std::uint8_t* p, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

std::string fixedText(double v, int decimals) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(std::clamp(decimals, 0, 40)) << v;
  return out.str();
}

}  // namespace

HotkeyDesk& HotkeyDeskPort() { return g_desk ? *g_desk : g_headlessDesk; }
HotkeyDesk* InstallHotkeyDesk(HotkeyDesk* desk) {
  HotkeyDesk* previous = g_desk;
  g_desk = desk == &g_headlessDesk ? nullptr : desk;
  NotePortInstalled("HotkeyDesk", g_desk, [] { InstallHotkeyDesk(nullptr); });
  return previous;
}

bool HotKeyMatches(const THotKey& key, std::uint64_t virtualKey, std::uint64_t modifiers) {
  return key.button != 0 && virtualKey == key.button && modifiers == key.lParam;
}

std::uint32_t HotkeyTickCount() { return g_tick(); }

testing_hooks::HotkeyClock testing_hooks::SetHotkeyClock(HotkeyClock tick) {
  const HotkeyClock previous = g_tick == monotonicMs ? nullptr : g_tick;
  g_tick = tick ? tick : monotonicMs;
  NotePortInstalled("testing_hooks::SetHotkeyClock", g_tick == monotonicMs ? nullptr : &g_tick,
                    [] { SetHotkeyClock(nullptr); });
  return previous;
}

void RunHotKeyMessage(std::uint64_t virtualKey, std::uint64_t modifiers, bool& handled) {
  // Shift, Ctrl and Alt alone are no key; a key that arrives while a hot
  // key runs (or one is being captured) is swallowed, not queued.
  if (virtualKey == 16 || virtualKey == 17 || virtualKey == 18 || HotkeyBusy) {
    handled = true;
    return;
  }
  HotkeyBusy = true;
  struct Unbusy {
    ~Unbusy() { HotkeyBusy = false; }
  } unbusy;
  runGlobalSlots(virtualKey, modifiers);
  const std::uint32_t now = HotkeyTickCount();
  if (static_cast<std::uint32_t>(now - EntryKeysTick) >= kEntryKeysInterval) {
    EntryKeysTick = now;
    runEntryKeys(virtualKey, modifiers);
  }
  handled = true;
}

void HotkeySetValue(TElem& e, const std::string& valueText, int row) {
  TimerPause pause;
  // An empty text, or a lone "-", is no number: the write refuses it and
  // the cell says so, as an emptied box is refused, never taken for 0 (a
  // text type takes "" as "0", and "-" as the text it is).
  const bool number = e.IDLocalType >= 1 && e.IDLocalType <= 9;
  const std::string text = valueText.empty() && !number ? std::string("0") : valueText;
  // A kept text holds the mark of a hexadecimal number (KeptValueText): the
  // number it was typed as, whatever the option is now.
  const bool ok = SetElemValue(e, text, TInputBase::Decimal);
  if (row > 0 && e.IDLocalType <= kTypeIdCount && TypeSize[e.IDLocalType] == 0) {
    // A text's length is its size: the type cell follows the text written.
    SetTableCell(4, row, EntryTypeText(e));
    cellsChanged(row);
  }
  if (!ok) setValueCell(row, LanText(234));
}

bool AddToValueText(std::uint8_t base, const std::uint8_t* p, bool subtract, std::int64_t amountInt,
                    double amountFloat, int decimals, std::string& result, std::string* exact) {
  // Integers: a sum beyond the 64-bit range is no value (empty text), never
  // undefined arithmetic; smaller types refuse a sum out of their range when
  // it is parsed for the write.
  auto integer = [&](std::int64_t current) {
    std::int64_t sum = 0;
    const bool overflow = subtract ? __builtin_sub_overflow(current, amountInt, &sum)
                                   : __builtin_add_overflow(current, amountInt, &sum);
    result = overflow ? std::string() : std::to_string(sum);
    if (exact) *exact = result;
    return true;
  };
  auto floating = [&](double current) { return subtract ? current - amountFloat : current + amountFloat; };
  // A float's sum shown with the decimals asked for, and written whole.
  auto shown = [&](auto sum) {
    result = fixedText(sum, decimals);
    if (exact) *exact = ExactDecimalText(sum);
    return true;
  };
  // A value no double holds (a 10-byte real past its range) has no sum to
  // write: an empty text, which no type reads.
  switch (base) {
    case 1:
    case 2:
    case 3:
      return integer(static_cast<std::int64_t>(loadLE(p, TypeSize[base])));
    case 4:
      return integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(loadLE(p, 4))));
    case 5:
      return integer(static_cast<std::int64_t>(loadLE(p, 8)));
    case 6: {
      float f;
      std::memcpy(&f, p, 4);
      return shown(static_cast<float>(floating(f)));
    }
    case 7:
      return shown(floating(Real48ToDouble(p)));
    case 8: {
      double d;
      std::memcpy(&d, p, 8);
      return shown(floating(d));
    }
    case 9: {
      double d = 0;
      if (Extended80ToDouble(p, &d)) return shown(floating(d));
      result.clear();
      if (exact) exact->clear();
      return true;
    }
    default:
      return false;
  }
}

void HotkeyAddValue(TElem& e, const std::string& amountText, int row) {
  if (!isFixedSize(e) || amountText.empty()) return;
  const std::uint8_t base = e.IDLocalType;
  if (base > 9) return;
  TimerPause pause;
  std::string text = amountText;
  const bool subtract = text[0] == '-';
  if (subtract) text.erase(0, 1);
  // What follows the sign must read: a lone "-" is no amount, as an empty
  // text is none (the key then does nothing).
  if (!ReadTypedValue(text, e.IDLocalType, TInputBase::Decimal)) return;
  const std::int64_t amountInt = ParsedInt[1];
  // The amount as the entry's own type reads it: slot 1 holds only the
  // form of that type.
  double amountFloat = 0;
  switch (base) {
    case 6: amountFloat = static_cast<double>(ParsedSingle[1]); break;
    case 7: amountFloat = Real48ToDouble(ParsedReal48[1]); break;
    case 8: amountFloat = ParsedDouble[1]; break;
    case 9: amountFloat = static_cast<double>(ParsedExtended[1]); break;
    default: break;
  }
  if (!ReadElemBytes(e, false) || e.ErrorFlag) return;
  std::uint8_t current[10] = {};
  const std::size_t width = TypeSize[base];
  std::memcpy(current, ElemValueBuffer.data(), width);
  if (e.Reverse) std::reverse(current, current + width);
  std::string result, exact;
  if (!AddToValueText(base, current, subtract, amountInt, amountFloat, Settings.DecimalDigits, result, &exact))
    return;
  // The sum must still be a value of the entry's type (a byte past 255 is
  // not; an empty text is a sum that could not be made); it is written in
  // decimal, which hexadecimal editing must not read as hexadecimal, and
  // whole: the decimals shown would write another number (0.5 + 0.25 shown
  // as "1" at no decimals).
  const bool ok = !exact.empty() && ReadTypedValue(exact, base, TInputBase::Decimal) &&
                  WriteElemValue(e, exact, false, true);
  setValueCell(row, ok ? result : LanText(234));
}

void HotkeyFreeze(TElem& e, int row) {
  if (e.Freeze) return;
  TimerPause pause;
  NoteFreezeTarget();
  e.Freeze = true;
  if (row > 0) {
    SetTableCell(0, row, FreezeCellText(e));
    cellsChanged(row);
  }
  ReadElemBytes(e, true);
  RecountFrozen();
}

void HotkeyUnfreeze(TElem& e, int row) {
  if (!e.Freeze) return;
  TimerPause pause;
  e.Freeze = false;
  if (row > 0) {
    SetTableCell(0, row, std::string());
    cellsChanged(row);
  }
  RecountFrozen();
}
