// Type codes of table and structure files.
#include <gtest/gtest.h>

#include "core/encodings.h"
#include "core/value_types.h"
#include "table/type_code.h"

namespace {

// Each row gives a code and what ParseTypeCode must return for it; codes with a trailing number or
// name after a comma also select an encoding, and an unknown name falls back to encoding 1.
TEST(TypeCode, ReadsEveryForm) {
  struct Case {
    const char* code;
    bool ok;
    int id;
    std::uint32_t size;
    bool reversed;
    int encoding;
  };
  const Case cases[] = {
      {"ni4", true, 4, 4, false, 1},
      {"ri2", true, 2, 2, true, 1},
      {"ni8", true, 5, 8, false, 1},
      {"ni7", true, 4, 4, false, 1},  // an odd integer size is the 4-byte integer
      {"rf10", true, 9, 10, true, 1},
      {"nf5", true, 6, 4, false, 1},
      {"nt20", true, 10, 20, false, 1},
      {"ns12,3", true, 11, 12, false, 3},
      {"np7,2", true, 12, 7, false, 2},
      {"nt5,no such name", true, 10, 5, false, 1},
      {"rc16", true, 25, 16, true, 1},
      {"e8", true, 24, 8, false, 1},
      {"ne8", true, 24, 8, false, 1},  // the prefix read off, "e" is the gap
      {"re8", true, 24, 8, false, 1},  // a gap has no byte order
      {"nx", true, 1, 1, false, 1},
      {"n", false, 1, 1, false, 1},
      {"xi4", false, 1, 1, false, 1},
      {"", false, 1, 1, false, 1},
      {"nt", false, 1, 1, false, 1},  // sizes are decimal numbers
      {"niX", false, 1, 1, false, 1},
      {"nt1x,3", false, 1, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The starting values differ from what most rows expect, so an output the parser leaves
    // unwritten shows up: 99 is no row's id, size or encoding, and true fails every row that
    // expects false.
    std::uint8_t id = 99, encoding = 99;
    std::uint32_t size = 99;
    bool reversed = true;
    ASSERT_EQ(ParseTypeCode(c.code, id, size, reversed, encoding), c.ok);
    // For a refused code only the return value is checked; the other columns of those rows are
    // never compared.
    if (!c.ok) continue;
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(reversed, c.reversed);
    EXPECT_EQ(encoding, c.encoding);
  }
}

// Formats a code for each id, byte order and encoding, then parses it and compares all four
// outputs with what went in.
TEST(TypeCode, WrittenCodesReadBack) {
  LoadEncodings();
  for (int id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 24, 25}) {
    for (bool reversed : {false, true}) {
      // Only ids 10 to 12 run through every encoding; the others are written with encoding 1
      // alone.
      for (int encoding = 1; encoding <= (id >= 10 && id <= 12 ? EncodingCount : 1); ++encoding) {
        // A type whose TypeSize is 0 has no fixed size, so 33 stands in and must survive the trip
        // through the text.
        const std::uint64_t size = TypeSize[id] ? TypeSize[id] : 33;
        const bool rev = id != 24 && reversed;
        const std::string code = FormatTypeCode(static_cast<std::uint8_t>(id), size, rev, static_cast<std::uint8_t>(encoding));
        SCOPED_TRACE(code);
        std::uint8_t gotId = 0, gotEncoding = 0;
        std::uint32_t gotSize = 0;
        bool gotReversed = false;
        ASSERT_TRUE(ParseTypeCode(code, gotId, gotSize, gotReversed, gotEncoding));
        EXPECT_EQ(gotId, id);
        EXPECT_EQ(gotSize, size);
        EXPECT_EQ(gotReversed, rev);
        // Names shared by several encodings read back as the last of them.
        const std::string name = encoding > 3 ? Encodings[static_cast<std::size_t>(encoding)]->Name.str() : "";
        std::uint8_t lastNamed = static_cast<std::uint8_t>(encoding);
        // There is no break, so the highest match wins: if 5 and 8 shared a name, 5 would be
        // expected back as 8. Encodings 1 to 3 skip the search and must return unchanged.
        for (int n = encoding + 1; n <= EncodingCount && encoding > 3; ++n)
          if (Encodings[static_cast<std::size_t>(n)]->Name.str() == name) lastNamed = static_cast<std::uint8_t>(n);
        EXPECT_EQ(gotEncoding, lastNamed);
      }
    }
  }
}

}  // namespace
