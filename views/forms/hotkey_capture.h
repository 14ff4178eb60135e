#pragma once
// The small modal window that captures one hot key from the user (TForm9),
// shared by the options dialog and the address dialog.
#include <string>

#include "core/hotkey.h"

class QWidget;

// Shows the capture window; on OK stores the captured key into `hotKey`.
// Returns the display text of the resulting key and sets the active form id
// to `formId` before it returns.
std::string CaptureHotkey(THotKey& hotKey, unsigned char formId, QWidget* parent = nullptr);
