#pragma once
// The live state of the forms that the settings keep: what SaveConfig takes
// back from them before it writes the file, and the three font objects
// behind the stored fonts. GUI thread.
#include "shell/font_record.h"

// The font objects (EditFontObject, FaceFontObject, TableFontObject) are
// kept with their record (shell/font_record.h).

// Every owner of live window state that exists stores it into Settings.
void TakeBackFormState();
// The default fonts of the settings from the font objects; false before
// start-up made them.
bool DefaultFontsOfForms(TFontRec& edit, TFontRec& table, TFontRec& face);
