// The structure file reader: UTF-16LE lines of a type code, a name and a
// value, read up to the first empty line, each line taken apart on its own.
#include "table/structure_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/value_types.h"
#include "tests/support/temp_dir.h"

namespace {

// Puts the low byte of each unit first whatever the byte order of the machine. The result is full
// of zero bytes, so it has to be handled as a std::string with its length and not as a C string.
std::string utf16(const std::u16string& text, bool bom = false) {
  std::string bytes;
  if (bom) bytes += "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// One line as "id/size/r/encoding/name/value", for comparing whole files.
std::string shown(const TStructureFileLine& l) {
  return std::to_string(l.Id) + "/" + std::to_string(l.Size) + "/" + (l.Reverse ? "r" : "n") + "/" +
         std::to_string(l.Encoding) + "/" + l.Name + "/" + l.Value;
}

// Skipped lines leave no entry, so a position in the result is not a line number in the file.
std::vector<std::string> read(const std::string& bytes) {
  std::vector<std::string> out;
  for (const TStructureFileLine& l : ParseStructureText(bytes)) out.push_back(shown(l));
  return out;
}

// One file with the lines that have to survive it, written the way shown() prints them; what names
// the case when it fails.
struct FileCase {
  const char* what;
  std::u16string text;
  bool bom;
  std::vector<std::string> expected;
};

TEST(StructureFile, FilesAsTheyAreRead) {
  // A code is a byte-order letter, a type letter and a size: "ni4" becomes id 4, size 4, not
  // reversed, and "ri4" the same but reversed. Text codes may add an encoding after a comma, as in
  // "nt12,3"; without one it is 1.
  const std::u16string three = u"\"ni4\",\"level\",\"7\"";
  const std::u16string two = u"\"ni2\",\"hp\",\"250\"";
  // Skipping a line differs from ending the file. "e4","","" has 4 + 1 + 2 + 1 + 2 = 10 characters
  // and is read; with "e" it has 9 and is skipped, and reading goes on. An empty line ends the
  // reading. CR LF is one line end, but CR CR is two with an empty line between them.
  const FileCase cases[] = {
      {"CR LF, no mark", three + u"\r\n" + two + u"\r\n", false, {"4/4/n/1/level/7", "2/2/n/1/hp/250"}},
      {"byte-order mark skipped", three + u"\r\n" + two, true, {"4/4/n/1/level/7", "2/2/n/1/hp/250"}},
      {"LF alone", three + u"\n" + two + u"\n", false, {"4/4/n/1/level/7", "2/2/n/1/hp/250"}},
      {"CR alone", three + u"\r" + two + u"\r", false, {"4/4/n/1/level/7", "2/2/n/1/hp/250"}},
      {"mixed ends, no end on the last line", three + u"\r" + two + u"\n" + three, false,
       {"4/4/n/1/level/7", "2/2/n/1/hp/250", "4/4/n/1/level/7"}},
      {"third line empty: two elements", three + u"\r\n" + two + u"\r\n\r\n" + three + u"\r\n", false,
       {"4/4/n/1/level/7", "2/2/n/1/hp/250"}},
      {"CR CR is an empty line", three + u"\r\r" + two, false, {"4/4/n/1/level/7"}},
      {"empty first line: nothing", u"\r\n" + three, false, {}},
      {"gap of exactly 10 characters", u"\"e4\",\"\",\"\"", false, {"24/4/n/1//"}},
      {"a prefixed gap is a gap, without byte order", u"\"ne8\",\"\",\"\"\n\"re8\",\"\",\"\"", false,
       {"24/8/n/1//", "24/8/n/1//"}},
      {"9 characters skipped, the next line read", u"\"e\",\"\",\"\"\r\n" + two, false, {"2/2/n/1/hp/250"}},
      {"a name holding the separator shifts the rest into the value", u"\"ni4\",\"a\",\"b\",\"c\"", false,
       {"4/4/n/1/a/b\",\"c"}},
      {"the value may hold quotes", u"\"ni4\",\"x\",\"say \"hi\"\"", false, {"4/4/n/1/x/say \"hi\""}},
      {"reversed codes", u"\"ri1\",\"a\",\"\"\n\"ri4\",\"b\",\"\"\n\"rc5\",\"c\",\"\"", false,
       {"1/1/r/1/a/", "4/4/r/1/b/", "25/5/r/1/c/"}},
      {"text codes with encodings", u"\"nt12,3\",\"name\",\"Bob\"\n\"ns8\",\"z\",\"\"", false,
       {"10/12/n/3/name/Bob", "11/8/n/1/z/"}},
      {"a refused code skips its line only", u"\"zz9\",\"bad\",\"\"\n" + two, false, {"2/2/n/1/hp/250"}},
      {"no quotes around the line", u"ni4,level,7,,,,,\n" + two, false, {"2/2/n/1/hp/250"}},
      {"one separator only", u"\"ni4\",\"level 7\"\n" + two, false, {"2/2/n/1/hp/250"}},
      {"non-ASCII names", u"\"nf8\",\"скорость\",\"1.5\"", false, {"8/8/n/1/скорость/1.5"}},
  };
  for (const FileCase& c : cases) EXPECT_EQ(read(utf16(c.text, c.bom)), c.expected) << c.what;
}

// Positions are not held in one byte: long fields split where they should.
TEST(StructureFile, LongNamesAndCodesSplitAtTheirSeparator) {
  const std::u16string name(300, u'n');
  // The zeros lengthen the code to 263 characters without changing its size of 7. The first
  // separator thus starts at index 264, and in the second line the long name puts the second
  // separator at index 307, both beyond 255.
  const std::u16string code = u"nt" + std::u16string(260, u'0') + u"7";
  const auto lines = ParseStructureText(utf16(u"\"" + code + u"\",\"" + name + u"\",\"v\"\n\"ni4\",\"" + name + u"\",\"w\""));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Id, 10);
  EXPECT_EQ(lines[0].Size, 7u);
  EXPECT_EQ(lines[0].Name, std::string(300, 'n'));
  EXPECT_EQ(lines[0].Value, "v");
  EXPECT_EQ(lines[1].Name.size(), 300u);
  EXPECT_EQ(lines[1].Value, "w");
}

// Outside input: an odd byte count, a line beyond the limit, more elements
// than the limit.
TEST(StructureFile, BoundedInput) {
  std::string odd = utf16(u"\"ni4\",\"a\",\"1\"");
  // Half a character: the low byte of a quote without its high byte. It has to be dropped, since
  // completing it would mean reading past the end of the buffer.
  odd.push_back('\x22');
  EXPECT_EQ(read(odd), (std::vector<std::string>{"4/4/n/1/a/1"}));

  // The name alone is as long as the limit, so the code and the quotes take the line over it. The
  // line is dropped, but its end still has to be found for the next one to be read.
  const std::u16string longLine = u"\"ni4\",\"" + std::u16string(kMaxStructureLineChars, u'x') + u"\",\"1\"";
  EXPECT_EQ(read(utf16(longLine + u"\n\"ni2\",\"b\",\"2\"")), (std::vector<std::string>{"2/2/n/1/b/2"}));

  std::u16string many;
  // Five more than allowed. The reader keeps the elements up to the limit instead of refusing the
  // whole text.
  for (std::size_t i = 0; i < kMaxStructureElements + 5; ++i) many += u"\"ni1\",\"x\",\"\"\n";
  EXPECT_EQ(ParseStructureText(utf16(many)).size(), kMaxStructureElements);

  std::string huge = utf16(u"\"ni4\",\"a\",\"1\"\n");
  // The padding holds no separator and no line end, so however much of it is read, it cannot add
  // an element to the one in front.
  huge.resize(kMaxStructureFileBytes + 4096, 'A');
  EXPECT_EQ(read(huge).size(), 1u);
}

TEST(StructureFile, ReadsAFileAndTellsAMissingOne) {
  testsupport::TempDir dir{"structure-file"};
  {
    // Binary mode matters on Windows, where text mode would put a 0D before each 0A byte and shift
    // the units behind it by a byte. The enclosing block closes the stream, so the file is
    // complete before it is read.
    std::ofstream out(dir.file("hero.str"), std::ios::binary);
    out << utf16(u"\"ni4\",\"level\",\"7\"\r\n\"e8\",\"\",\"\"\r\n", true);
  }
  std::vector<TStructureFileLine> lines;
  ASSERT_TRUE(ReadStructureFileLines(dir.file("hero.str"), lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].Id, 24);
  EXPECT_EQ(lines[1].Size, 8u);
  // The vector still holds two lines here. A failed read has to empty it, or a caller could take
  // the elements of the previous file for those of the missing one.
  EXPECT_FALSE(ReadStructureFileLines(dir.file("missing.str"), lines));
  EXPECT_TRUE(lines.empty());
}

}  // namespace
