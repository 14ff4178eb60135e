#pragma once
// The window system's side of the global hot keys (table/hotkeys.h): the
// window in front and its process through EWMH, the main window brought to
// the front and the focus given back, stay-on-top, the memory dump and the
// beep. Without X11 (Wayland, offscreen) the program's own windows are all
// it knows.
#include "table/hotkeys.h"

class QtHotkeyDesk : public HotkeyDesk {
 public:
  std::uint64_t ForegroundWindow() override;
  bool ForegroundIsOwn() override;
  void BringToFront() override;
  void ActivateWindow(std::uint64_t window) override;
  void SetStayOnTop(bool on) override;
  void SaveMemoryDump() override;
  void Beep() override;
};
