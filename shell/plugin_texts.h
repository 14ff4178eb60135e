#pragma once
// The language plugin on the windows: every text number feeds the controls of
// one data table (shell/plugin_text_table.cpp); a load fills the text tables
// (core/language_plugin.h) and then puts the texts on every form that exists.
#include <QString>
#include <string>
#include <vector>

#include "shell/translator_link.h"

class QObject;
class QWidget;

enum class TextRole { kCaption, kHint, kItem, kAddedItem, kHeader, kFormCaption };

struct TPluginTextTarget {
  int text;             // LanTexts number
  const char* form;     // "TForm1"
  const char* control;  // object name; empty for the form itself
  TextRole role;
  int index;            // list item or grid column; -1 otherwise
  const char* suffix;   // fixed ending put after the text
};

const std::vector<TPluginTextTarget>& PluginTextTable();

// The window of a form name ("TForm5" is the widget named "Form5"), or null
// while that form is not built.
QWidget* FindForm(const char* form);
// A form's control by object name, not one of another window that the form
// merely owns.
QObject* FindControl(QWidget* form, const char* name);
// What an entry's control now shows (for tests); empty when not found.
QString ControlText(const TPluginTextTarget& target);
// The text an entry puts on its control.
QString TargetText(const TPluginTextTarget& target);

// Puts texts 1..appliedThrough of the last load on every form that exists,
// then the closing copies (status bars, OK buttons).
void ApplyPluginTexts(int appliedThrough);
// Loads TSettings.LanguagePlugin and applies it (first activation and every
// activation after the plugin was changed). False when the plugin was invalid
// and the program is ending.
bool LoadPluginIntoForms();
