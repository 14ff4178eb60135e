#include "core/search_patterns.h"

#include <algorithm>

#include "core/encodings.h"

TSearchPatternTable SearchPatternTable{};

void CountTextChars() {
  auto& t = SearchPatternTable;
  std::uint64_t maxSize = 0;
  t.PatternTextChars = 0;
  for (std::uint64_t i = 1; i <= t.PatternCount && i <= kMaxPatterns; ++i) {
    const std::uint64_t size = t.PatternSize[i];
    const std::uint64_t c = EncodingCharSize(t.PatternEncoding[i]);
    switch (t.PatternType[i]) {
      case 10: case 21:
        t.PatternTextChars = static_cast<std::uint16_t>(size / c);
        break;
      case 12: case 23:
        t.PatternTextChars = static_cast<std::uint16_t>(size > 0 ? (size - 1) / c : 0);
        break;
      case 11: case 22:
        t.PatternTextChars = static_cast<std::uint16_t>(size >= c ? size / c - 1 : 0);
        break;
      default:
        break;
    }
    maxSize = std::max(maxSize, size);
  }
  t.MaxPatternSize = static_cast<std::uint16_t>(std::min<std::uint64_t>(maxSize, kPatternBytes));
}
