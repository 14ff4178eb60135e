#pragma once
// The range comparison of one value against the prepared bounds: the state
// chosen from the two signs (tRangeCondition 0..11) and X read by type id.
// Integers of every width compare unsigned, or signed when a bound was typed
// negative (the value read signed against the bounds as typed, so a bound
// beyond the width's signed range counts as its end), as in the first pass;
// floats compare as doubles after NaN and infinity were refused; 10-byte
// values are rounded to a double first, 6-byte reals converted.
//
// The conditions and their test are the first pass's (scan/range_kernels.h);
// how a stored value is read and widened is the sieve's own.
#include <cstdint>
#include <string_view>

#include "core/search_patterns.h"
#include "scan/range_kernels.h"  // tRangeCondition, RangeHolds, SignedRangeHolds


// Which bound texts a range uses.
enum class RangeBounds : std::uint8_t { Value1, Value2, Both };

// The state of "Value1 Sign1 X and X Sign2 Value2"; twoBounds: Sign2 and
// Value2 both given. False for a sign that is none of the four.
bool ChooseRangeCondition(std::string_view sign1, std::string_view sign2, bool twoBounds, tRangeCondition& state,
                          RangeBounds& uses);

// Whether the value of type id at p (size bytes available) passes state
// between the table's bounds (RangeLow, RangeHigh, and how integers compare:
// SignedBounds, RangeLowAbove, RangeHighAbove). Types without a range (texts,
// 10..12, 21..25) never pass.
bool RangePasses(const std::uint8_t* p, std::uint8_t typeId, tRangeCondition state, const TSearchPatternTable& t);
