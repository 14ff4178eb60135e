/*
 * Cuts a text to the field limit in UTF-16 units, then swaps its quotes.
 */
#include "table/field_text.h"

#include "platform/codepage.h"

std::string StoredFieldText(const std::string& text) {
  std::u16string units = plat::Utf8ToUtf16(text);
  if (units.size() > kMaxFieldChars) units.resize(kMaxFieldChars);
  for (char16_t& c : units) c = StoredChar(c);
  return plat::Utf16ToUtf8(units);
}
