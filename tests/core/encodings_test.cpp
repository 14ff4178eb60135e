#include "core/encodings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "tests/core/cyrillic_registry_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string HexList(const Bytes& b) {
  std::string s;
  char buf[4];
  for (std::size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", b[i]);
    s += (i ? "," : "") + std::string(buf);
  }
  return s;
}

// A user code table in the style of KOI-8: ASCII as it is, and the Cyrillic
// letters а..я and А..Я at 0xC1.. and 0xE1.. as their codes of the Cyrillic
// OEM page (cp866: а = 0xA0, А = 0x80). It has no byte for '?'.
Bytes KoiLikeTable() {
  Bytes m(256, 0);
  for (int b = 0; b < 128; ++b) m[b] = static_cast<std::uint8_t>(b == '?' ? 0 : b);
  for (int i = 0; i < 16; ++i) m[0xC1 + i] = static_cast<std::uint8_t>(0xA0 + i);
  for (int i = 0; i < 16; ++i) m[0xE1 + i] = static_cast<std::uint8_t>(0x80 + i);
  return m;
}

class EncodingsTest : public CyrillicRegistryTest {
 protected:
  void TearDown() override {
    CyrillicRegistryTest::TearDown();
    LoadEncodings();
  }
  void WriteRegistry(const std::string& body) {
    std::ofstream(UserIni()) << "[Software\\Korvanta\\Encoding]\n" << body;
  }
};

TEST_F(EncodingsTest, FixedEncodingsWithoutRegistryKey) {
  LoadEncodings();
  ASSERT_EQ(EncodingCount, 3);
  EXPECT_EQ(Encodings[0], nullptr);
  EXPECT_EQ(Encodings[1]->Name.str(), "ANSI");
  EXPECT_EQ(Encodings[2]->Name.str(), "OEM (DOS)");
  EXPECT_EQ(Encodings[3]->Name.str(), "UNICODE");
  EXPECT_EQ(Encodings[1]->CharSize, 1);
  EXPECT_EQ(Encodings[3]->CharSize, 2);
  EXPECT_EQ(Encodings[4], nullptr);
  WriteRegistry("");  // a key with no values adds nothing
  LoadEncodings();
  EXPECT_EQ(EncodingCount, 3);
}

TEST_F(EncodingsTest, UserTablesInFileOrderSkippingWhatIsNoTable) {
  Bytes longTable(300, 7);
  longTable[255] = 9;
  WriteRegistry("\"KOI\"=hex:" + HexList(KoiLikeTable()) + "\n" +
                "\"Text value\"=\"not a table\"\n"
                "\"Short\"=hex:41,42\n"
                "\"Long\"=hex:" + HexList(longTable) + "\n"
                "\"" + std::string(120, 'n') + "\"=hex:00\n");
  LoadEncodings();
  ASSERT_EQ(EncodingCount, 7);
  EXPECT_EQ(Encodings[4]->Name.str(), "KOI");
  EXPECT_EQ(Encodings[4]->CharSize, 1);
  EXPECT_EQ(Encodings[4]->Map[0xC1], 0xA0);
  EXPECT_EQ(Encodings[5]->Name.str(), "Short");
  EXPECT_EQ(Encodings[5]->Map[1], 0x42);
  EXPECT_EQ(Encodings[5]->Map[2], 0);  // the rest of a short table is 0
  EXPECT_EQ(Encodings[6]->Map[255], 9);  // a long table is cut at 256 bytes
  EXPECT_EQ(Encodings[7]->Name.str(), std::string(100, 'n'));
}

TEST_F(EncodingsTest, AtMost255Encodings) {
  std::string body;
  for (int i = 0; i < 260; ++i) body += "\"T" + std::to_string(i) + "\"=hex:01\n";
  WriteRegistry(body);
  LoadEncodings();
  EXPECT_EQ(EncodingCount, 255);
  EXPECT_EQ(Encodings[255]->Name.str(), "T251");
}

TEST_F(EncodingsTest, CharactersBothWaysInEveryEncoding) {
  WriteRegistry("\"KOI\"=hex:" + HexList(KoiLikeTable()) + "\n");
  LoadEncodings();
  struct Case {
    std::uint8_t enc;
    char16_t ch;
    std::uint8_t first, second;
  };
  const Case cases[] = {
      {1, u'a', 0x61, 0}, {1, u'Ж', 0xC6, 0},  {1, u'я', 0xFF, 0},
      {2, u'a', 0x61, 0}, {2, u'Ж', 0x86, 0},  {2, u'я', 0xEF, 0},
      {3, u'a', 0x61, 0}, {3, u'Ж', 0x16, 0x04}, {3, u'€', 0xAC, 0x20},
      {4, u'a', 0x61, 0}, {4, u'а', 0xC1, 0},  {4, u'А', 0xE1, 0},
  };
  for (const auto& c : cases) {
    std::uint8_t first = 0xEE, second = 0xEE;
    EncodeChar(c.enc, c.ch, first, second);
    EXPECT_EQ(first, c.first) << int(c.enc) << " " << int(c.ch);
    EXPECT_EQ(second, c.second) << int(c.enc) << " " << int(c.ch);
    EXPECT_EQ(DecodeChar(c.enc, c.first, c.second), c.ch) << int(c.enc) << " " << int(c.ch);
  }
}

TEST_F(EncodingsTest, MissingCharactersAndLineBreaks) {
  WriteRegistry("\"KOI\"=hex:" + HexList(KoiLikeTable()) + "\n\"Shorter\"=hex:" +
                HexList(Bytes{0, '?', 'x'}) + "\n");
  LoadEncodings();
  std::uint8_t first = 0xEE, second = 0xEE;
  EncodeChar(1, u'€' + 1, first, second);  // not in the ANSI page
  EXPECT_EQ(first, '?');
  // No byte stands for the character, nor for '?': a defined '?' byte, not
  // whatever the caller's byte held before.
  first = 0xEE;
  EncodeChar(4, u'я', first, second);
  EXPECT_EQ(first, '?');
  EncodeChar(5, u'я', first, second);  // this table has a byte for '?'
  EXPECT_EQ(first, 1);
  for (std::uint8_t enc : {1, 2, 3, 4})
    for (std::uint8_t b : {0, 10, 13}) EXPECT_EQ(DecodeChar(enc, b, 0), u' ') << int(enc) << " " << int(b);
  EXPECT_EQ(DecodeChar(0, 0xC6, 0), u'Ж');   // 0 is read as ANSI
  EXPECT_EQ(DecodeChar(99, 0xC6, 0), u'Ж');  // so is a number not in the table
}

TEST_F(EncodingsTest, TextKindsAndOrders) {
  WriteRegistry("\"KOI\"=hex:" + HexList(KoiLikeTable()) + "\n");
  LoadEncodings();
  struct Case {
    std::uint8_t kind;
    bool reversed;
    std::uint8_t enc;
    std::vector<std::string_view> texts;
    Bytes want;
  };
  const Case cases[] = {
      {4, false, 3, {"ab"}, {0x61, 0, 0x62, 0, 0, 0}},
      {4, true, 3, {"ab"}, {0x62, 0, 0x61, 0, 0, 0}},
      {5, false, 1, {"ab"}, {2, 0x61, 0x62}},
      {5, true, 1, {"ab"}, {2, 0x62, 0x61}},
      {5, false, 3, {"ab"}, {4, 0x61, 0, 0x62, 0}},
      {3, false, 1, {"Жя"}, {0xC6, 0xFF}},
      {3, true, 2, {"Жя"}, {0xEF, 0x86}},
      {4, false, 2, {"Ж"}, {0x86, 0}},
      {3, false, 4, {"Аа!"}, {0xE1, 0xC1, 0x21}},
      {4, true, 4, {"Аа"}, {0xC1, 0xE1, 0}},
      {3, false, 1, {}, {}},
      {4, false, 3, {""}, {0, 0}},
      {5, false, 1, {""}, {0}},
      {3, false, 1, {"ab", "", "cd"}, {0x61, 0x62, 0x63, 0x64}},
      {5, true, 1, {"ab", "c"}, {3, 0x63, 0x62, 0x61}},
  };
  for (const auto& c : cases) {
    std::uint8_t buf[512];
    std::uint64_t size = EncodeText(buf, c.kind, c.reversed, c.enc, c.texts.data(), c.texts.size());
    EXPECT_EQ(Bytes(buf, buf + size), c.want) << int(c.kind) << " " << c.reversed << " " << int(c.enc);
  }
}

TEST_F(EncodingsTest, LongTextsAreCutToTheRoom) {
  LoadEncodings();
  const std::string text(700, 'x');
  const std::string_view one[] = {text};
  struct Case {
    std::uint8_t kind, enc;
    std::uint64_t size;
  };
  // A length-prefixed text stops at 255 bytes after its length byte, where
  // the byte can still count them.
  const Case cases[] = {{3, 1, 512}, {3, 3, 512}, {4, 1, 512}, {4, 3, 510},
                        {5, 1, 256}, {5, 3, 255}};
  for (const auto& c : cases) {
    std::uint8_t buf[600];
    std::fill(std::begin(buf), std::end(buf), 0xEE);
    std::uint64_t size = EncodeText(buf, c.kind, false, c.enc, one, 1);
    EXPECT_EQ(size, c.size) << int(c.kind) << " " << int(c.enc);
    EXPECT_EQ(buf[512], 0xEE);  // nothing past the pattern's room
    if (c.kind == 5) {
      EXPECT_EQ(buf[0], size - 1);
    }
  }
  // Several texts share the room.
  const std::string_view three[] = {text, text, text};
  std::uint8_t buf[512];
  EXPECT_EQ(EncodeText(buf, 3, false, 1, three, 3), 512u);
}

}  // namespace
