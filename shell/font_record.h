#pragma once
// Fonts of the settings record <-> Qt fonts.
#include <QColor>
#include <QFont>
#include <QPalette>

#include <cstdint>

#include "core/settings.h"
#include "views/forms/stored_color.h"

// A font object of the settings (table, face and edit font): a QFont plus the
// parts of the stored font that a QFont has no room for.
struct TFontObject {
  QFont font;
  std::uint32_t color = 0xFF000008;  // as stored: 0x00BBGGRR or a system colour 0xFF0000xx
  std::int32_t pixelsPerInch = 96;
  std::uint8_t charset = 1;          // kept for the file only; Qt fonts have none
};

// The font objects of the edit boxes, the forms' faces and the grids; made
// from the main window's font at start-up, then from the settings.
extern TFontObject EditFontObject, FaceFontObject, TableFontObject;
// Set once start-up has made the font objects; the default fonts of the
// settings copy them from then on.
extern bool FontObjectsMade;

// The font objects as the windows use them: the chosen one while its switch
// in the options is on, else the system's font (unticking a switch takes the
// chosen font off at once).
TFontObject TableFontInUse();
TFontObject FaceFontInUse();
TFontObject EditFontInUse();

// A font object for a widget font on a screen of the given dots per inch.
TFontObject FontObjectOf(const QFont& font, int pixelsPerInch = 96);

// Stores colour, height, name (cut at 100 bytes), pitch, pixels per inch,
// size, style and charset of a font object.
void FontToRecord(TFontRec& rec, const TFontObject& font);
// Copies every part of a font object.
void CopyFont(TFontObject& dst, const TFontObject& src);
// Applies a stored font; the point size is set last, so it wins over the
// height.
void FontFromRecord(TFontObject& font, const TFontRec& rec);

// A stored colour in Qt terms: ColorFromStored (views/forms/stored_color.h).
