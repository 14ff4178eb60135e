#include "core/search_patterns.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/encodings.h"

namespace {

struct PatternSpec {
  std::uint8_t type, encoding;
  std::uint64_t size;
};

void FillTable(const std::vector<PatternSpec>& patterns) {
  auto& t = SearchPatternTable;
  t.PatternCount = patterns.size();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    t.PatternType[i + 1] = patterns[i].type;
    t.PatternEncoding[i + 1] = patterns[i].encoding;
    t.PatternSize[i + 1] = patterns[i].size;
  }
}

TEST(CountTextChars, LargestSizeAndCharactersOfTheLastText) {
  LoadEncodings();
  struct Case {
    std::vector<PatternSpec> patterns;
    std::uint16_t maxSize, chars;
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{{4, 1, 4}, {2, 1, 2}, {1, 1, 1}}, 4, 0},
      {{{5, 1, 8}, {10, 1, 5}}, 8, 5},
      {{{10, 3, 10}}, 10, 5},
      {{{21, 3, 12}}, 12, 6},
      {{{11, 1, 6}}, 6, 5},
      {{{22, 3, 6}}, 6, 2},
      {{{12, 1, 3}}, 3, 2},
      {{{23, 3, 5}}, 5, 2},
      // The last text pattern decides the count.
      {{{11, 3, 6}, {12, 1, 3}, {10, 3, 512}, {4, 1, 4}}, 512, 256},
  };
  for (const auto& c : cases) {
    FillTable(c.patterns);
    CountTextChars();
    EXPECT_EQ(SearchPatternTable.MaxPatternSize, c.maxSize) << c.patterns.size();
    EXPECT_EQ(SearchPatternTable.PatternTextChars, c.chars) << c.patterns.size();
  }
}

}  // namespace
