#pragma once
// The search pattern table: what every first pass and sieve compares memory
// with. PrepareSearchValues turns the typed value texts into one pattern per
// type (and per text encoding) the search uses, each holding the bytes exactly
// as the value lies in memory; the kernels then compare bytes, or scale, round
// and compare floats.
//
// Written on the GUI thread before a pass; during a pass the workers only read
// it, so no lock guards it.
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr int kMaxPatterns = 200;
inline constexpr int kPatternBytes = 512;
// More decimals than this would overflow the 32-bit multiplier the kernels
// read; further digits are below what a 32-bit scale can tell apart anyway.
inline constexpr int kMaxMultiplierDecimals = 9;

#pragma pack(push, 1)
// One bound of a range, in every format a range kernel compares in. Integer
// slots hold the low bytes of the parsed 64-bit integer.
struct TRangeBound {
  std::uint8_t Int8;
  std::uint8_t Pad;
  std::uint16_t Int16;
  std::uint32_t Int32;
  std::uint64_t Int64;
  float Single;
  std::uint8_t Real48[8];  // a 6-byte real in an 8-byte slot
  double Double;
  double Extended;  // the bound of 10-byte values, held as a double
};
#pragma pack(pop)
static_assert(offsetof(TRangeBound, Int16) == 2);
static_assert(offsetof(TRangeBound, Int32) == 4);
static_assert(offsetof(TRangeBound, Int64) == 8);
static_assert(offsetof(TRangeBound, Single) == 16);
static_assert(offsetof(TRangeBound, Real48) == 20);
static_assert(offsetof(TRangeBound, Double) == 28);
static_assert(offsetof(TRangeBound, Extended) == 36);
static_assert(sizeof(TRangeBound) == 44);

// Per-pattern arrays are indexed 1..PatternCount; element 0 is not used.
struct TSearchPatternTable {
  std::uint64_t PatternCount;     // 0..200
  std::uint64_t PatternElements;  // values in one pattern (bytes of a hex sequence)
  std::uint8_t PatternType[kMaxPatterns + 1];
  std::uint64_t PatternSize[kMaxPatterns + 1];  // bytes, at most 512
  std::uint8_t PatternEncoding[kMaxPatterns + 1];
  // 0: compare as stored; 6..9: a float of that id, scaled and rounded first
  // while RoundingActive is set.
  std::uint8_t PatternRound[kMaxPatterns + 1];
  alignas(16) std::uint8_t PatternBytes[kMaxPatterns + 1][kPatternBytes];
  // Non-zero marks a byte that matches anything; written by the hex-sequence
  // and signature passes, never by PrepareSearchValues.
  alignas(16) std::uint8_t PatternMask[kMaxPatterns + 1][kPatternBytes];
  std::int32_t DecimalMultiplier;  // 10^decimals typed, or 0: no scaling
  bool FloatPatterns;
  bool RoundingActive;
  bool ValueIsBitOperation;
  bool SecondValueTypes[24];  // [1..12]: the types the second value of a range fits
  TRangeBound RangeLow, RangeHigh;
  std::uint32_t MinPatternSize;  // set by the pass drivers
  std::uint16_t MaxPatternSize;  // set by CountTextChars
  std::uint16_t PatternTextChars;
};

extern TSearchPatternTable SearchPatternTable;

// Sets MaxPatternSize and PatternTextChars from the table.
void CountTextChars();
