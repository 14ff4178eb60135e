#pragma once
// The live state of the forms that the settings keep: what SaveConfig takes
// back from them before it writes the file, and the three font objects
// behind the stored fonts. GUI thread.
#include "shell/font_record.h"

// The font objects of the edit boxes, the forms' faces and the grids; made
// from the main window's font at start-up, then from the settings.
extern TFontObject EditFontObject, FaceFontObject, TableFontObject;
// Set once start-up has made the font objects; the default fonts of the
// settings copy them from then on.
extern bool FontObjectsMade;

// Every owner of live window state that exists stores it into Settings.
void TakeBackFormState();
// The default fonts of the settings from the font objects; false before
// start-up made them.
bool DefaultFontsOfForms(TFontRec& edit, TFontRec& table, TFontRec& face);
