#include "views/forms/hotkey_capture.h"

#include "core/active_form.h"
#include "table/address_dialog_logic.h"

// Placeholder until the capture window exists: the key stays as it was.
std::string CaptureHotkey(THotKey& hotKey, unsigned char formId, QWidget*) {
  ActiveFormId = formId;
  return HotKeyToText(hotKey);
}
