#pragma once
// The appliers that put settings into effect on the forms: fonts and
// colours, the main menu bar, the main window's timer intervals. They run at
// start-up and after the options window's OK. GUI thread.
#include <cstdint>

class QColor;

// The table, face and edit fonts and the colours, each only when its flag is
// on; a flag switched off leaves the controls as they are until the next
// start.
void ApplyFontsAndColors();
// The main menu bar shown or hidden; its shortcuts work either way.
void ApplyShowMainMenu();
// The main window's timers take the settings' intervals; an interval of 0
// keeps its timer from firing.
void ApplyTimerIntervals();
// A colour as the settings keep it (0x00BBGGRR).
std::uint32_t StoredFromColor(const QColor& color);
