/*
 * Pins down how text moves between UTF-8, the old code pages and UTF-16, and how UTF-8 is
 * validated and cut to a length. Most expectations are literal bytes, so a failure points at one
 * character. For decoding whole pages the reference is IconvToUtf8, which drives iconv directly
 * and whose answer must equal that of plat::ToUtf8. The tests share no state and can run in any
 * order.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>

namespace {

TEST(CodePage, LocaleSelectsCyrillicOrWestern) {
  struct Case { const char* locale; const char* ansi; const char* oem; };
  // Language alone decides, with or without an encoding suffix; "C" and an empty locale fall to
  // the western pair.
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
  // Each letter takes two bytes, so a limit of 5 keeps two letters (4 bytes) and drops the third,
  // which would end at 6.
  EXPECT_EQ(plat::FromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9", "UTF-8", 5), "\xC3\xA9\xC3\xA9");
}

// What iconv makes of the bytes: the whole text at once, else byte by byte
// with U+FFFD for a byte the page leaves undefined.
std::string IconvToUtf8(const std::string& bytes, const char* codePage) {
  iconv_t cd = iconv_open("UTF-8", codePage);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << codePage;
  const auto convert = [&](std::string in, std::string& out) {
    // One descriptor serves every call, so it is put back to its initial state before each text.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A UTF-8 character takes at most four bytes, so one character per input byte always fits.
    std::string buf(in.size() * 4 + 16, '\0');
    char* inp = in.data();
    char* outp = buf.data();
    std::size_t inLeft = in.size(), outLeft = buf.size();
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1)) return false;
    out = buf.substr(0, buf.size() - outLeft);
    return true;
  };
  std::string out, one;
  if (!convert(bytes, out)) {
    out.clear();
    // The condition runs first, so `one` already holds this byte's text when it is picked; after a
    // failure it still holds an older byte's.
    for (char b : bytes) out += convert(std::string(1, b), one) ? one : "\xEF\xBF\xBD";
  }
  iconv_close(cd);
  return out;
}

TEST(CodePage, EveryByteAndMixConvertAsIconvDoes) {
  // The program's own code pages go through a table of their bytes; the
  // rest through iconv a text at a time. Both must give what iconv gives.
  std::string every;
  // Includes the zero byte, so lengths must be carried along rather than found by a terminator.
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::string> texts = {"", "plain ASCII", every};
  for (int k = 0; k < 50; ++k) {
    std::string t;
    // Lengths run from 0 to 39, and the cast keeps the low eight bits of each number.
    for (std::size_t n = random() % 40; n > 0; --n) t += static_cast<char>(random());
    texts.push_back(t);
  }
  for (const char* page : {"CP1252", "CP1251", "CP437", "CP866", "CP1250", "ISO-8859-15"}) {
    for (const std::string& t : texts) {
      EXPECT_EQ(plat::ToUtf8(t, page), IconvToUtf8(t, page)) << page << " " << testing::PrintToString(t);
    }
  }
  EXPECT_EQ(plat::ToUtf8("a\x81z", "CP1252"), "a\xEF\xBF\xBDz") << "a byte without a character";
  EXPECT_EQ(plat::ToUtf8("\xC6\xE6", "CP1251"), "\xD0\x96\xD0\xB6");
  EXPECT_EQ(plat::ToUtf8("\xB0\xDB", "CP437"), "\xE2\x96\x91\xE2\x96\x88");
}

TEST(CodePage, Utf16RoundTrip) {
  std::string s = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::u16string w = plat::Utf8ToUtf16(s);
  // Three characters of one unit each plus two for the last: 5 units from 10 bytes.
  EXPECT_EQ(w.size(), 5u);  // the emoji takes a surrogate pair
  EXPECT_EQ(plat::Utf16ToUtf8(w), s);
}

}  // namespace

TEST(CodePage, Utf8CheckRefusesMalformedBytes) {
  struct Case { const char* name; std::string bytes; bool utf8; };
  // The refused sequences have plausible lead bytes: C0 AF would decode to 2F, ED A0 80 to D800
  // and F4 90 80 80 to 110000.
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII", "C:/Temp/", true},
      {"Polish and Greek", "pf\xC5\x81\xC3\xB3""d\xC5\xBA \xCE\x95\xCE\xBB", true},
      {"four bytes", "\xF0\x9F\x98\x80", true},
      {"a windows-1252 letter", "\xE9t\xE9", false},
      {"lead byte at the end", "ab\xC5", false},
      {"three-byte lead cut short", "\xE2\x82", false},
      {"stray continuation", "\x81", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::IsUtf8(c.bytes), c.utf8) << c.name;
}

TEST(CodePage, Utf8CutEndsOnACharacterBoundary) {
  struct Case { std::string text; std::size_t max; std::string head; };
  // With "ab" and a two-byte letter, a limit of 3 gives "ab" and 4 gives it whole; a limit inside
  // the first character gives an empty text.
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"ab\xC5\x81", 3, "ab"},
      {"ab\xC5\x81", 4, "ab\xC5\x81"},
      {"a\xE2\x82\xAC", 3, "a"},
      {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98\x80x", 2, ""},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(plat::CutUtf8(c.text, c.max)), c.head) << c.text << " " << c.max;
}
