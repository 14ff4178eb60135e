#pragma once
// Stay on top: while TSettings.AlwaysOnTop is on, the main window's 50 ms
// timer places the window of ActiveFormId above the other programs' windows.
class QWidget;

// The window the code names, when it exists and is shown; null for codes
// that need nothing here (lists and popup menus already stay above
// everything), for a hidden form and for unknown codes.
QWidget* TopmostTarget(int code);

// What one tick places: nothing while stay-on-top is off or no code is set.
QWidget* ActiveFormToPlace();
// One tick of the timer.
void PlaceActiveFormOnTop();

// Keeps a shown top-level window above the others: on X11 the window
// manager's "above" state, set on the native window without re-creating it.
// Offscreen and Wayland cannot place a window: nothing happens there.
void KeepOnTop(QWidget* window);
