// The pieces of the table file: fields and their checksum, address texts,
// hot-key texts, signatures, repeat escapes and emulator places.
#include "table/table_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/build_width.h"
#include "platform/codepage.h"
#include "table/table_entries.h"
#include "table_fixture.h"

namespace {

// Pins both code pages for the length of a test, because the expected bytes of 8-bit tables depend
// on them: the single byte E9 for e-acute holds under CP1252 but not under every ANSI page a
// machine may be set to.
class CodePage1252 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current pages must be read before they are replaced. They are process-wide, so TearDown
    // puts them back for the tests that run afterwards.
    saved_ = plat::AnsiCodePage();
    savedOem_ = plat::OemCodePage();
    plat::SetCodePages("CP1252", "CP437");
  }
  void TearDown() override { plat::SetCodePages(saved_, savedOem_); }
  std::string saved_, savedOem_;
};

using TableFields = CodePage1252;

// Writes each UTF-16 unit low byte first, so a quote becomes 22 00. It adds no byte order mark;
// cases that need one put FF FE in front themselves, which also lets a test build marked and
// unmarked data.
std::string utf16le(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST_F(TableFields, WriterQuotesSeparatesAndSumsWhatItWrites) {
  struct Case {
    bool unicode;
    std::vector<std::string> fields;
    std::string bytes;
    // Only field text counts: quotes, commas and the byte order mark add nothing. In UTF-16 these
    // characters count with their two bytes swapped, so A (0x0041) adds 0x4100 where the 8-bit
    // form adds 0x41.
    std::uint32_t sum;  // added to the seed
  };
  const Case cases[] = {
      {false, {"A", ""}, "\"A\",\"\"", 0x41},
      // An inner quote is written, and counted, as an apostrophe.
      {false, {"a\"b"}, "\"a'b\"", 0x61 + 0x27 + 0x62},
      // 8-bit text goes through the code page: e-acute is one byte E9.
      {false, {"\xC3\xA9"}, "\"\xE9\"", 0xE9},
      {true, {"A"}, "\xFF\xFE" + utf16le(u"\"A\""), 0x4100},
      {true, {"\xC3\xA9", "x"}, "\xFF\xFE" + utf16le(u"\"\u00E9\",\"x\""), 0xE900 + 0x7800},
  };
  for (const Case& c : cases) {
    TTableTextWriter w(c.unicode);
    for (const std::string& f : c.fields) w.Field(f);
    EXPECT_EQ(w.Finish(), c.bytes);
    EXPECT_EQ(w.Sum(), kTableChecksumSeed + c.sum);
  }
}

TEST_F(TableFields, MultiLineFieldsUseTheirSeparatorAndCountIt) {
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode);
    TTableTextWriter w(unicode);
    w.Lines({"c1", "c2"});
    const std::string bytes = w.Finish();
    // The line separator differs by encoding: carriage return (decimal 13) in 8-bit text, but
    // U+0013 (hex 13) in UTF-16, which the swapped count turns into 0x1300. For c1 and c2 in 8-bit
    // that makes 0x0D + 0x129 = 0x136 above the seed.
    const std::uint32_t sepSum = unicode ? 0x1300 : 0x0D;
    const std::uint32_t textSum = unicode ? (0x6300 + 0x3100 + 0x6300 + 0x3200) : (0x63 + 0x31 + 0x63 + 0x32);
    EXPECT_EQ(w.Sum(), kTableChecksumSeed + sepSum + textSum);
    EXPECT_EQ(bytes, unicode ? "\xFF\xFE" + utf16le(u"\"c1\u0013c2\"") : std::string("\"c1\rc2\""));

    TTableTextReader r(bytes);
    std::vector<std::string> lines;
    // Lines fills the vector with every line and also returns the last one.
    EXPECT_EQ(r.Lines(lines), "c2");
    EXPECT_EQ(lines, (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(r.Sum(), w.Sum());
  }
}

TEST_F(TableFields, ReaderSkipsJunkBetweenFieldsAndStopsAtTheEnd) {
  // Everything outside quotes is junk here: the leading spaces, the comma and line break, and the
  // xx directly before the next opening quote. The last field has no closing quote.
  const std::string bytes = "  \"one\",\r\n \"two\"xx\"three";
  TTableTextReader r(bytes);
  EXPECT_EQ(r.Field(), "one");
  EXPECT_EQ(r.Field(), "two");
  // An unclosed field runs to the end of the data; after it only empty fields.
  EXPECT_EQ(r.Field(), "three");
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(r.Field(), "");
  EXPECT_EQ(r.Field(), "");
}

TEST_F(TableFields, EncodingComesFromTheFirstTwoBytes) {
  struct Case {
    std::string bytes;
    bool unicode;
    const char* first;
  };
  // Without a mark, the pair 22 00 still tells UTF-16 from an 8-bit quote. A lone FF is too short
  // to be a mark, so it is read as 8-bit data that holds no field.
  const Case cases[] = {
      {"\xFF\xFE" + utf16le(u"\"x\""), true, "x"},
      {utf16le(u"\"y\""), true, "y"},  // a quote in UTF-16 without mark
      {"\"z\"", false, "z"},
      {"\xFF", false, ""},
      // An odd byte at the end of UTF-16 data is no character.
      {"\xFF\xFE" + utf16le(u"\"ab") + "\x22", true, "ab"},
  };
  for (const Case& c : cases) {
    TTableTextReader r(c.bytes);
    EXPECT_EQ(r.Unicode(), c.unicode);
    EXPECT_EQ(r.Field(), c.first);
  }
}

TEST_F(TableFields, LongFieldsAreCutButSummedWhole) {
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode);
    const std::string text(3000, 'q');
    TTableTextWriter w(unicode);
    w.Field(text);
    w.Lines({text, "s"});
    TTableTextReader r(w.Finish());
    // The reader keeps the first kMaxFieldChars characters but still sums all 3000. Otherwise a
    // long field would make the checksum of an intact table differ from the one its writer
    // computed.
    EXPECT_EQ(r.Field(), std::string(kMaxFieldChars, 'q'));
    std::vector<std::string> lines;
    r.Lines(lines);
    // The limit applies to each line: cutting the first must not lose the separator or the short
    // line behind it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(kMaxFieldChars, 'q'));
    EXPECT_EQ(r.Sum(), w.Sum());
  }
}

// StoredFieldText is what a written and read field gives back, in either
// encoding the writer may choose for it.
TEST_F(TableFields, StoredFieldTextIsWhatAFieldGivesBack) {
  // The limit counts UTF-16 units, not characters or UTF-8 bytes. After kMaxFieldChars - 1 letters
  // only half of the pair fits; after kMaxFieldChars - 2 it fits exactly.
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const std::string texts[] = {
      "plain", "Ammo \"main\"", "'", std::string(3000, 'q'),
      std::string(kMaxFieldChars - 1, 'a') + emoji,  // the cut falls inside the pair
      std::string(kMaxFieldChars - 2, 'a') + emoji,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 16));
    TTableTextWriter w(true);
    w.Field(text);
    EXPECT_EQ(StoredFieldText(text), TTableTextReader(w.Finish()).Field());
  }
  // The loop only compares two results with each other; this literal fixes what they must agree
  // on.
  EXPECT_EQ(StoredFieldText("Ammo \"main\""), "Ammo 'main'");
}

TEST_F(TableFields, LineFeedsInsideMultiLineFieldsAreDroppedButCounted) {
  const std::string bytes = "\"a\r\nb\",\"c\nd\"";
  TTableTextReader r(bytes);
  std::vector<std::string> lines;
  r.Lines(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.Field(), "c\nd");  // a one-line field keeps every character
  // The dropped line feed still adds its 10. The whole sum is 97 + 13 + 10 + 98 + 99 + 10 + 100 =
  // 427 above the seed.
  EXPECT_EQ(r.Sum(), kTableChecksumSeed + 'a' + 13 + 10 + 'b' + 'c' + 10 + 'd');
}

// Address texts: what the writer makes of a parsed text is the text again.
TEST(TableAddressText, EveryFormWritesBackAsRead) {
  struct Case {
    const char* text;
    bool is64;
  };
  // Offsets keep their notation as well as their value: 10h and 16 are the same number, yet each
  // must come back as it was typed. The libstdc++ names hold plus signs of their own, so the
  // address starts after the last plus.
  const Case cases[] = {
      {"00401000", false},
      {"7FF6A0001000", true},
      {"game.exe+00001234", false},
      {"libstdc++.so.6+00001234", false},
      {"P00401000", false},
      {"P00401000,,8", false},
      {"P00401000,10h,-8h", false},
      {"P00401000,-10h", false},
      {"P00401000,16,-8", false},
      {"S00010000,1234h", false},
      {"SP00010000,1234h,8,10h", false},
      {"game.exe+P00001234,8", false},
      {"libstdc++.so.6+SP00001000,0h,-4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The i386 build reads addresses 32 bits wide.
    if (!kBuild64 && std::string(c.text) == "7FF6A0001000") continue;
    EXPECT_EQ(FormatAddressField(ParseAddressField(c.text, false), c.is64), c.text);
  }
}

TEST(TableAddressText, OneLevelWithOffsetZeroIsTheBaseAlone) {
  TAddressField a;
  a.IsPointer = true;
  a.Address = 0x401000;
  a.PointerLevel = 1;
  EXPECT_EQ(FormatAddressField(a, false), "P00401000");
  const TAddressField back = ParseAddressField("P00401000", false);
  EXPECT_EQ(back.PointerLevel, 1);
  EXPECT_EQ(back.Offsets[0], 0);
  a.PointerLevel = 2;
  a.Offsets[1] = 8;
  // With a second level the zero offset keeps its place as an empty part between the commas.
  // Dropping it would leave P00401000,8, a single level with offset 8.
  EXPECT_EQ(FormatAddressField(a, false), "P00401000,,8");
}

TEST_F(TableTest, HotKeyTextWritesBackAsRead) {
  // Twelve numbers come first, then four free texts that may be empty, which is why the first text
  // ends in a semicolon.
  const std::string texts[] = {"112;2;113;0;0;0;0;0;114;0;0;0;5;;-5;", "1;1;2;2;3;3;4;4;5;5;6;6;a;b;c;d"};
  for (const std::string& text : texts) {
    AddElem(false, 0x1000, "", "", 4, false, 1, 0, false, false, text, "", nullptr, false, 0, false, 0, false, "");
    EXPECT_EQ(FormatHotKeyText(*LastElem()), text);
  }
  TElem none;
  EXPECT_EQ(FormatHotKeyText(none), "");
  none.ForAddValue2 = "x;y";
  // One filled part is enough for all sixteen to be written, with zeros for the unset numbers. The
  // semicolon inside the value becomes a space, since it would otherwise be read as a separator.
  EXPECT_EQ(FormatHotKeyText(none), "0;0;0;0;0;0;0;0;0;0;0;0;;;;x y");
}

TEST(TableSignatureText, ReadsAndWritesEveryPart) {
  tSignatureList s;
  ASSERT_TRUE(ParseSignature(s, "Health;8B 45 ?? 89;400;-10;0F;A;S;game.exe;E"));
  EXPECT_EQ(s.Name, "Health");
  EXPECT_EQ(s.NameLower, "health");
  EXPECT_EQ(s.HEXSequence, "8B 45 ?? 89");
  EXPECT_EQ(s.Size, 0x400u);
  EXPECT_EQ(s.Offset, 0x10u);
  // The sign is kept apart from the size of the offset: -10 is stored as 0x10 plus this flag.
  EXPECT_TRUE(s.IsMinusOffset);
  EXPECT_EQ(s.Regions, 0x0F);
  EXPECT_TRUE(s.AreaDataWritable && s.AreaDataReadOnly && s.AreaCodeWritable && s.AreaCodeReadOnly);
  EXPECT_FALSE(s.AreaShared || s.AreaSystem || s.AreaGuarded || s.AreaHidden);
  EXPECT_TRUE(s.Auto);
  EXPECT_TRUE(s.StaticAddressOnly);
  EXPECT_EQ(s.ModuleNameLower, "game.exe");
  EXPECT_TRUE(s.Emulator);
  EXPECT_EQ(FormatSignature(s), "Health;8B 45 ?? 89;400;-10;0F;A;S;game.exe;E");

  // Blanks around parts are trimmed, letters of the flags become capitals, and the last part is
  // left out when the emulator flag is not set. The Mana line is parsed into the object that still
  // holds Health, so it also shows that the old offset, module and emulator flag do not survive.
  const std::pair<const char*, const char*> readBack[] = {
      {" Mana ; 90 ;1; ;C0;m;n; ", "Mana;90;1;;C0;M;N;"},
      {"x;00;A;5;01;a;s;lib.so;e", "x;00;A;5;01;A;S;lib.so;E"},
  };
  for (const auto& [in, out] : readBack) {
    ASSERT_TRUE(ParseSignature(s, in)) << in;
    EXPECT_EQ(FormatSignature(s), out);
  }
  // Each text breaks one part, apart from the wholly empty one: a missing name, bytes, size,
  // regions or flag, a size that is not hex, and regions of 0x100, which exceed one byte. The
  // empty offset is not the cause, as Mana was accepted with one.
  for (const char* bad : {"", ";90;1;;0F;A;S", "n;;1;;0F;A;S", "n;90;;;0F;A;S", "n;90;1;;;A;S", "n;90;1;;0F;;S",
                          "n;90;1;;0F;A;", "n;90;zz;;0F;A;S", "n;90;1;;100;A;S"})
    EXPECT_FALSE(ParseSignature(s, bad)) << bad;
}

TEST(TableRepeatEscape, EveryTextComesBack) {
  for (const char* text : {"R", "$R", "$$R", "r", "R2", "$", "", "A$R", "RR"}) {
    SCOPED_TRACE(text);
    const std::string written = EscapeRepeat(text);
    // A bare R is reserved, so no text may be written as one. Dollars followed by R gain one more
    // dollar; if $R were written unchanged, it would read back as R.
    EXPECT_NE(written, "R");
    EXPECT_EQ(UnescapeRepeat(written), text);
  }
  EXPECT_EQ(EscapeRepeat("R"), "$R");
  EXPECT_EQ(EscapeRepeat("$R"), "$$R");
  EXPECT_EQ(EscapeRepeat("abc"), "abc");
}

TEST(TableEmulatorPlace, BothFactorsReadBackInEitherOrder) {
  struct Case {
    const char* text;
    std::uint16_t multi, divide;
    std::uint64_t address;
    bool zero;
  };
  // A factor that is absent reads as 0, not 1. IsZero depends on the address alone, so a
  // multiplier does not clear it.
  const Case cases[] = {
      {"00400000*2/3", 2, 3, 0x400000, false},
      {"00400000/3*2", 2, 3, 0x400000, false},
      {"7E0000/2*4", 4, 2, 0x7E0000, false},
      {"00400000*2", 2, 0, 0x400000, false},
      {"00400000/4", 0, 4, 0x400000, false},
      {"00000000", 0, 0, 0, true},
      {"00000000*2", 2, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tEmulAdress b;
    ASSERT_TRUE(ParseEmulPlace(c.text, b));
    EXPECT_EQ(b.MultiAddr, c.multi);
    EXPECT_EQ(b.DivideAddr, c.divide);
    EXPECT_EQ(b.BegPCAdr, c.address);
    EXPECT_EQ(b.IsZero, c.zero);
  }
  // A factor of 0 is refused, as it would look the same as an absent one; 70000 and 999999 do not
  // fit the 16-bit fields.
  for (const char* bad : {"1000*0", "1000/70000", "1000*999999"}) {
    tEmulAdress b;
    EXPECT_FALSE(ParseEmulPlace(bad, b)) << bad;
  }
}

TEST(TableEmulatorPlace, BlocksWriteBackAsRead) {
  // Factors stand after the last offset, and addresses are given padded to eight digits because
  // that is how they are written back.
  for (const char* text : {"00400000*2/3", "P00401000,10h*2", "game.exe+00001000/4", "SP00010000,20h,8h",
                           "libstdc++.so.6+P00000010,4h/2"}) {
    SCOPED_TRACE(text);
    tEmulAdress b;
    ASSERT_TRUE(ParseEmulPlace(text, b));
    CompleteEmulBlock(b);
    EXPECT_EQ(FormatEmulPlace(b, false), text);
  }
}

}  // namespace
