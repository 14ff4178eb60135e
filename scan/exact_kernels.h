#pragma once
// The exact-value kernels: the inner loops of the exact first pass. A family
// is chosen once per pass from the pattern table, a plan is built once (the
// pattern word, the anchors, the interval of rounded floats), and then each
// block share runs one tight loop that hands every hit to a sink. The sink is
// the store of the single-thread form or the hit ring of a worker; both come
// from the one body in exact_kernels_impl.h.
//
// Float families: the thread's rounding direction decides the result, so the
// caller holds a FloatRoundScope for the block on the thread that scans.
#include <cfenv>
#include <cstdint>

#include "core/search_patterns.h"

enum class ExactFamily : std::uint8_t {
  OneByte,
  TwoByte,
  FourByte,
  EightByte,
  Float4,
  Float6,
  Float8,
  Float10,
  Exact,       // several patterns (or one of another width), byte for byte
  ExactHEX,    // pattern 1 with wildcard bytes
  ExactRound,  // several patterns, floats scaled and rounded
  Signatures,  // several patterns with wildcard bytes; every match is handed on
};

const char* ExactFamilyName(ExactFamily f);

// The family of the exact pass for the table as prepared.
ExactFamily ChooseExactFamily(const TSearchPatternTable& t, bool hexWildcards);

// Everything a kernel needs that stays fixed for a pass.
struct ExactKernelPlan {
  ExactFamily family = ExactFamily::Exact;
  const TSearchPatternTable* table = nullptr;
  std::uint8_t roundingType = 0;
  std::int32_t multiplier = 0;
  std::uint64_t word = 0;  // integer families: pattern 1 as a little-endian word
  // Rounded 4- and 8-byte floats: the stored values whose rounded result has
  // pattern 1's bits are the keys keyLo .. keyLo + keySpan (keys order floats
  // by value, -0 below +0); none when empty.
  std::uint64_t keyLo = 0, keySpan = 0;
  bool empty = false;
  // Byte-sequence families: the first and last compared byte of pattern 1,
  // which filter positions before the whole compare.
  std::uint32_t anchor0 = 0, anchor1 = 0;
  std::uint8_t anchorByte0 = 0, anchorByte1 = 0;
  // Several patterns: the first bytes that start any pattern; up to four of
  // them filter in vector form, more through the table.
  std::uint8_t firstBytes[4] = {};
  std::uint32_t firstByteCount = 0;
  bool firstByteSet[256] = {};
  // Several rounded patterns: byte tests of which one holds wherever any
  // pattern can match (testAll: no such tests, every position is tried), and
  // per pattern the key interval of a 4- or 8-byte float's first value.
  struct ByteTest {
    std::uint32_t offset;
    std::uint8_t form;  // 0 the byte, 1 its float key, 2 its low seven bits
    std::uint8_t lo, span;
    bool operator==(const ByteTest&) const = default;
  };
  ByteTest tests[8] = {};
  std::uint32_t testCount = 0;
  bool testAll = false;
  std::uint64_t patternKeyLo[kMaxPatterns + 1] = {};
  std::uint64_t patternKeySpan[kMaxPatterns + 1] = {};
  std::uint8_t patternInterval[kMaxPatterns + 1] = {};  // 0 none, 1 the interval, 2 no value matches
  ByteTest patternTest[kMaxPatterns + 1] = {};  // of the 6- and 10-byte patterns, before their scalar rounding
  bool patternHasTest[kMaxPatterns + 1] = {};
};

// Builds the plan (the float interval under the pass's rounding type).
ExactKernelPlan PlanExactKernel(const TSearchPatternTable& t, ExactFamily family, std::uint8_t roundingType);

// One share of a block: the positions first + i * unit for i < count.
// lastPos[j] (j = 1..PatternCount) is the last position at which pattern j
// lies wholly inside the bytes read; a hit beyond it is not taken.
struct KernelShare {
  const std::uint8_t* first = nullptr;
  std::uint64_t count = 0;
  std::uint32_t unit = 1;
  const std::uint8_t* const* lastPos = nullptr;
};

// The rounding direction of RoundingType (0 nearest, 1 down, 2 up, else
// toward zero) on this thread for a scope; the previous one comes back after.
class FloatRoundScope {
 public:
  explicit FloatRoundScope(std::uint8_t roundingType);
  ~FloatRoundScope();
  FloatRoundScope(const FloatRoundScope&) = delete;
  FloatRoundScope& operator=(const FloatRoundScope&) = delete;

 private:
  int m_saved;
};

// The 6-byte real and the 80-bit extended real (long double on x86), in
// integer code. Exponent byte 0 gives +0; never a NaN or an infinity.
long double Real48ToExtended(const std::uint8_t src[6]);
// Rounds the 64-bit significand to 40 bits, ties away from zero whatever the
// rounding direction. Too small gives six zero bytes (true); too large leaves
// dst alone and gives false.
bool ExtendedToReal48(long double value, std::uint8_t dst[6]);

// The scalar rounding of one value of width 4, 6, 8 or 10 in the current
// rounding direction: load, reject NaN and infinity, multiply (unless 0),
// round to an integer, store in the value's own format. False: no match
// possible (not a number, or a 6-byte result out of range).
bool RoundScaledAt(const std::uint8_t* src, int width, std::int32_t multiplier, std::uint8_t* dst);

// Several rounded patterns at one position: the first in table order that
// matches and fits, 0 for none (the scalar rounding, sped up by the plan's
// intervals).
std::uint32_t RoundedPatternsAt(const ExactKernelPlan& plan, const std::uint8_t* p,
                                const std::uint8_t* const* lastPos);

// The plain scalar answer for one position: the first pattern in table order
// that matches there (and, with lastPos, fits), 0 for none. The kernels must
// agree with it; ExactRound uses it directly. Float families need the
// rounding scope as the kernels do.
std::uint32_t ReferenceMatchAt(const ExactKernelPlan& plan, const std::uint8_t* p,
                               const std::uint8_t* const* lastPos);
