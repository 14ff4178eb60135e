#pragma once
// The first pass of every search that compares memory with bounds: the range
// search (kind 2: two signs and two values, or a value search with ">=", ">",
// "<=" or "<"), and the search for pointers into a block (kind 10: values
// between the start of the block holding an address and that address, each
// stored with its distance to the address as the first pointer offset).
#include <cstdint>
#include <string>
#include <string_view>

#include "scan/range_kernels.h"

// The condition of the running (or last) range pass.
extern tRangeCondition RangeCondition;

// The condition of a sign pair. Sign1 relates the first bound to the value
// (V1 Sign1 X), Sign2 the value to the second bound (X Sign2 V2); alone: the
// second sign or value is empty. Two lower bounds keep the second one:
// secondIsFirst then says V2 takes V1's place.
tRangeCondition RangeConditionOf(std::string_view Sign1, std::string_view Sign2, bool alone, bool& secondIsFirst);

void RunScanRange(std::uint8_t Kind, std::string_view Sign1, std::string_view Sign2, std::string_view Value1,
                  std::string_view Value2);
