#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, LocaleSelectsCyrillicOrWestern) {
  struct Case { const char* locale; const char* ansi; const char* oem; };
  const Case cases[] = {
      {"ru_RU.UTF-8", "CP1251", "CP866"}, {"uk_UA", "CP1251", "CP866"},
      {"de_DE.UTF-8", "CP1252", "CP437"}, {"C", "CP1252", "CP437"}, {"", "CP1252", "CP437"}};
  for (const auto& c : cases) {
    std::string ansi, oem;
    plat::CodePagesForLocale(c.locale, ansi, oem);
    EXPECT_EQ(ansi, c.ansi) << c.locale;
    EXPECT_EQ(oem, c.oem) << c.locale;
  }
}

TEST(CodePage, RoundTripsAndCutsOnCharacterBoundary) {
  EXPECT_EQ(plat::FromUtf8("caf\xC3\xA9", "CP1252"), "caf\xE9");
  EXPECT_EQ(plat::ToUtf8("caf\xE9", "CP1252"), "caf\xC3\xA9");
  EXPECT_EQ(plat::FromUtf8("\xD0\x96\xD0\xB6", "CP1251"), "\xC6\xE6");
  // A character the page lacks becomes '?'; the cut never splits a character.
  EXPECT_EQ(plat::FromUtf8("a\xE2\x82\xACz", "CP437"), "a?z");
  EXPECT_EQ(plat::FromUtf8("abcdef", "CP1252", 4), "abcd");
  EXPECT_EQ(plat::FromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9", "UTF-8", 5), "\xC3\xA9\xC3\xA9");
}

TEST(CodePage, Utf16RoundTrip) {
  std::string s = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::u16string w = plat::Utf8ToUtf16(s);
  EXPECT_EQ(w.size(), 5u);  // the emoji takes a surrogate pair
  EXPECT_EQ(plat::Utf16ToUtf8(w), s);
}

}  // namespace
