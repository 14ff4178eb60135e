#pragma once
// The colours the settings keep: 0x00BBGGRR, or a system colour (the high
// byte 0xFF, or 0x80 as older settings files write it, over the system's
// colour index), which takes the palette's colour of the same role. A system
// colour is never read as the RGB of its low bytes.
#include <QColor>
#include <QPalette>

#include <cstdint>

bool IsSystemColor(std::uint32_t stored);
// The palette role that stands for a system colour index (COLOR_WINDOW 5 is
// Base, COLOR_BTNFACE 15 Button, ...); Window for an index of no known role.
QPalette::ColorRole SystemColorRole(std::uint32_t index);
QColor ColorFromStored(std::uint32_t stored, const QPalette& palette);
