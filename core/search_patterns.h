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
#include <string>
#include <string_view>
#include <vector>

#include "core/value_parser.h"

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
  // A bound was typed negative: integers of every width compare signed
  // against the bounds, in the first pass and in the sieve alike. Otherwise
  // they compare unsigned (hex values up to the width's top stay reachable).
  bool SignedBounds;
  // With SignedBounds: the bound holds 2^63 or more and was not typed
  // negative (8000000000000000h and up), so it lies above every signed value
  // instead of reading as a negative number.
  bool RangeLowAbove, RangeHighAbove;
  std::uint32_t MinPatternSize;  // set by the pass drivers
  std::uint16_t MaxPatternSize;  // set by CountTextChars
  std::uint16_t PatternTextChars;
};

extern TSearchPatternTable SearchPatternTable;

// Sets MaxPatternSize and PatternTextChars from the table.
void CountTextChars();

// Scales and rounds a float as the rounded exact compare does: the value of
// type id 6..9 at src, in extended precision, times multiplier (unless 0),
// rounded to an integer in the direction of roundingType (0 nearest, 1 down,
// 2 up, else toward zero), stored at dst in the value's own format. The
// arithmetic and the store run in that direction, as on the x87 unit. False
// for a NaN, an infinity, or a 6-byte result beyond the 6-byte range.
bool RoundScaledFloat(const std::uint8_t* src, std::uint8_t* dst, std::uint8_t typeId,
                      std::int32_t multiplier, std::uint8_t roundingType);

// Writes the bytes of one value into dest (room for 512 bytes) and sets size.
// Numbers come from ParsedValues slots 1..count; floats are multiplied by
// multiplier unless it is 0. Texts: the text itself for one element, else
// Settings.StructureValues[1..count] one after the other, in the encoding.
// With reversed each number's bytes, or the text's characters, are reversed.
void EncodeValue(std::uint8_t* dest, std::uint8_t typeId, bool reversed, std::uint64_t& size,
                 std::string_view text, std::uint64_t count, std::uint8_t encoding,
                 std::int32_t multiplier);

// Fills the table for a search kind (0 exact, 1 several values, 2 range,
// 3 hex sequence, 9 and 11 pointers, 10 pointer into a block). orderMode 1
// (the range pass) lists the numeric types from the widest float down.
// PatternCount is 0 when the value fits no type the search uses. Throws
// EOverflow as the parser does for a number too large for the 6-byte real.
// Unmarked numbers are read in base: the search boxes' is the user's
// (TypedInputBase), a number the program wrote itself is decimal.
void PrepareSearchValues(std::uint8_t kind, std::uint8_t orderMode, std::string_view text1,
                         std::string_view text2, bool roundingWanted, TInputBase base);

// The encodings an exact search (kind 0, sign 0 "=" or 1 "<>") would look
// for the text in, by the text types of the settings' type set, each in its
// chosen encodings: those that cannot hold the text (each once, in number
// order) and how many type-encoding pairs can. A pattern with '?' for the
// letters an encoding lacks would find other texts, so PrepareSearchValues
// makes none in such an encoding.
struct TTextEncodingFit {
  std::vector<std::uint8_t> Lacking;
  int Holding = 0;
};
TTextEncodingFit TextEncodingFit(std::uint8_t kind, std::uint8_t sign, std::string_view text);

// A typed hex sequence as the hex-sequence passes read it: " ", "-", "_",
// "H" and "h" are dropped and an odd length gets a "0" in front. Wildcard
// digits ("X", "x", "?") become "0" and mark their whole byte in
// PatternMask[1] (bytes 1..length/2 of the mask, counted from 0 in the row).
enum class THexText { Plain, Wildcards, AllWildcards };
THexText PrepareHexText(std::string_view typed, std::string& clean);

// The type list of an unknown-value search: type, size and encoding of every
// type the settings choose, no pattern bytes.
void BuildTypeList();
// The list of a by-byte comparison: one pattern, the byte itself.
void BuildByteList();
