#pragma once
// The end of a region of the target as the region list sees it, on its own so
// that the memory sources below the region list can ask for it.
#include <cstdint>

// End (exclusive) of the region holding Address: of the region as the passes
// walk it, so pieces of one mapping that continue each other end together.
// Defined in core/region_list.cpp (RegionEndCursor is its cursor).
std::uint64_t RegionEnd(std::uint64_t Address, bool FromCursor);
