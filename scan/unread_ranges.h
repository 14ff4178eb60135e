#pragma once
// A memory snapshot's list of the byte ranges it could not read ("memtemp.u"
// + the step suffix beside the snapshot, ".unr" in a saved result set). The
// snapshot holds zeros there, which are no old values. Per range 16 bytes:
// its offset in the snapshot and its length, 8 bytes each, little-endian.
// The ranges rise: none starts before the end of the one listed ahead of it,
// and none reaches past the snapshot's end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// (offset in the snapshot, length) pairs, rising, apart from each other.
using UnreadRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

inline constexpr std::size_t kUnreadRangeRecord = 16;

// The records of ranges, in their order.
std::vector<std::uint8_t> EncodeUnreadRanges(const UnreadRanges& ranges);

enum class UnreadRangesRead : std::uint8_t {
  Fits,        // out holds the list; none when no file has the name (every byte was read)
  Unreadable,  // the file could not be read whole, or is no regular file of its own (a link)
  Misfit,      // not whole records, or a range that reaches past the snapshot or does not
               // start after the one ahead of it (a range of no bytes names nothing and is dropped)
};

// Reads the list at path for a snapshot of snapshotSize bytes.
UnreadRangesRead ReadUnreadRanges(const std::string& path, std::uint64_t snapshotSize, UnreadRanges& out);
