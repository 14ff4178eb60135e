#pragma once
// Hot keys: a key message (virtual-key code and modifier bits 1 Alt, 2 Ctrl,
// 4 Shift, as the keyboard hook posts them) matched against the thirteen
// global slots of the settings and the six keys of every table entry, and the
// actions bound to them. GUI thread only; the window-system side of the
// global actions is the shell's (HotkeyDesk).
#include <cstdint>
#include <string>

#include "core/hotkey.h"
#include "table/table_entries.h"

// What the global actions need of the window system and the program around
// the table. The headless side has no windows: its own window is in front,
// nothing is raised, no dump is saved and no beep sounds; the target
// commands are core's.
class HotkeyDesk {
 public:
  virtual ~HotkeyDesk() = default;
  // Whether the process box has a row chosen.
  virtual bool ProcessChosen();
  // The target commands the slots run (core's, unless a test watches them).
  virtual void SelectForegroundProcess();
  virtual void SuspendProcess();
  virtual void ResumeProcess();
  // The window in front; 0 when the window system does not tell.
  virtual std::uint64_t ForegroundWindow();
  // Whether that window is one of this program's own.
  virtual bool ForegroundIsOwn();
  // Brings the main window to the front and gives it the focus.
  virtual void BringToFront();
  // Gives the focus back to a window that had it.
  virtual void ActivateWindow(std::uint64_t window);
  // Stay-on-top switched on (keep timer on) or off (the main window placed
  // not-topmost where it is).
  virtual void SetStayOnTop(bool on);
  // A memory dump of the target saved as a search step.
  virtual void SaveMemoryDump();
  virtual void Beep();
};
HotkeyDesk& HotkeyDeskPort();
// nullptr puts the headless side back; returns the side it replaced. The side
// must outlive its use.
HotkeyDesk* InstallHotkeyDesk(HotkeyDesk* desk);

// A key message matches a hot key when both whole numbers are equal; a hot
// key without a button never matches.
bool HotKeyMatches(const THotKey& key, std::uint64_t virtualKey, std::uint64_t modifiers);

// Set while a key message is being handled and while the capture window is
// shown: a key message that finds it set is swallowed.
extern bool HotkeyBusy;
// Tick (ms) of the last walk over the entry keys.
extern std::uint32_t EntryKeysTick;
// The window that was in front at the last Popup that took the focus.
extern std::uint64_t PopupPrevWindow;
extern bool PopupTookFocus;

// The message 2049 with hot keys on: the global slots, then (at most once
// per 300 ms) the entry keys. handled is set when the message was taken.
void RunHotKeyMessage(std::uint64_t virtualKey, std::uint64_t modifiers, bool& handled);

// The per-entry actions. row: the entry's grid row, 0 when it is not shown
// (then no cell is written).
void HotkeySetValue(TElem& elem, const std::string& valueText, int row);
void HotkeyAddValue(TElem& elem, const std::string& amountText, int row);
void HotkeyFreeze(TElem& elem, int row);
void HotkeyUnfreeze(TElem& elem, int row);

// The result text of current plus (or minus) amount for a numeric base type
// 1..9, from the value's bytes in native order; false for other types.
// An integer sum beyond 64 bits gives an empty text, and so does a 10-byte
// value beyond the double's range, which the sum is made in; floats are
// shown with `decimals` decimals. exact: the text that writes the sum
// itself (a float's with every digit it needs; empty where result is).
bool AddToValueText(std::uint8_t base, const std::uint8_t* current, bool subtract, std::int64_t amountInt,
                    double amountFloat, int decimals, std::string& result, std::string* exact = nullptr);

// Monotonic milliseconds, wrapping at 32 bits.
std::uint32_t HotkeyTickCount();

namespace testing_hooks {
// Replaces the tick source of the entry-key throttle (nullptr: the clock);
// returns the one it replaced (nullptr: the clock).
using HotkeyClock = std::uint32_t (*)();
HotkeyClock SetHotkeyClock(HotkeyClock tick);
}  // namespace testing_hooks
