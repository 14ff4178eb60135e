#pragma once
// The range and not-equal kernel bodies, as templates over the sink (called as
// sink(position, pattern); false: the pattern does not fit there, try the
// next). The typed families reuse the chunk filters of the exact kernels; the
// general ones are a template over the condition, chosen once per block.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "scan/exact_kernels_impl.h"
#include "scan/range_kernels.h"

namespace rangekernel {

using exactkernel::load;

// Unsigned order as signed order of the words with the top bit flipped: the
// baseline vector units compare signed words only.
template <class Word>
constexpr std::make_signed_t<Word> flipped(Word w) {
  return static_cast<std::make_signed_t<Word>>(w ^ (Word(1) << (sizeof(Word) * 8 - 1)));
}

template <class Word>
struct InRange {
  Word lo, span;
  bool operator()(Word w) const { return flipped(Word(w - lo)) <= flipped(span); }
};

struct InRangeReversed4 {
  std::uint32_t lo, span;
  bool operator()(std::uint32_t w) const {
    return flipped(std::uint32_t(__builtin_bswap32(w) - lo)) <= flipped(span);
  }
};

// Any condition on a plain integer word: the words of an interval, counted
// up from lo with wrap as InRange does, or all the others. Branch-free, so
// the chunk filter vectorises as the typed families do.
template <class Word>
struct InRangeOrOutside {
  Word lo, span;
  bool outside;
  bool operator()(Word w) const { return (flipped(Word(w - lo)) <= flipped(span)) != outside; }
};

template <class Word>
struct Differs {
  Word pat;
  bool operator()(Word w) const { return w != pat; }
};

// An inclusive integer range [lo, lo + span] without wrap: the value's most
// significant byte (at offset top) lies between those of the bounds, and when
// those are the same byte, so does the next one (at top + next). That
// byte-lane filter runs first; the word test confirms.
template <std::uint32_t U, class Word, class Test, class Sink>
void scanByTopByte(const std::uint8_t* p, std::uint64_t count, const Test& test, std::uint32_t top, int next, Word lo,
                   Word span, Sink& sink) {
  constexpr std::uint32_t shift = 8 * (sizeof(Word) - 1);
  const Word hi = Word(lo + span);
  const auto topLo = static_cast<std::uint8_t>(lo >> shift);
  const auto topSpan = static_cast<std::uint8_t>(static_cast<std::uint8_t>(hi >> shift) - topLo);
  std::uint32_t top2 = top;
  std::uint8_t lo2 = topLo, span2 = topSpan;
  if constexpr (sizeof(Word) > 1) {
    if (topSpan == 0) {
      top2 = static_cast<std::uint32_t>(static_cast<int>(top) + next);
      lo2 = static_cast<std::uint8_t>(lo >> (shift - 8));
      span2 = static_cast<std::uint8_t>(static_cast<std::uint8_t>(hi >> (shift - 8)) - lo2);
    }
  }
  constexpr std::uint64_t perChunk = exactkernel::kChunkBytes / U;
  while (count >= perChunk) {
    std::uint8_t any = 0;
    for (std::uint32_t i = 0; i < perChunk; ++i)
      any |= std::uint8_t((std::uint8_t(p[i * U + top] - topLo) <= topSpan) &
                          (std::uint8_t(p[i * U + top2] - lo2) <= span2));
    if (any)
      for (std::uint32_t i = 0; i < perChunk; ++i)
        if (test(load<Word>(p + i * U))) sink(p + i * U, 1);
    p += perChunk * U;
    count -= perChunk;
  }
  for (; count > 0; --count, p += U)
    if (test(load<Word>(p))) sink(p, 1);
}

// The 4-byte range in memory order: the AVX2 filters (the same byte lanes
// as scanByTopByte at every byte, whole words at every fourth) when the
// processor has them, the portable loop for the rest.
template <std::uint32_t U, class Sink>
void scanInRange4(const std::uint8_t* p, std::uint64_t count, std::uint32_t lo, std::uint32_t span, Sink& sink) {
  const InRange<std::uint32_t> test{lo, span};
#if defined(KORV_SIMD_AVX2)
  if constexpr (U == 1 || U == 4) {
    if (simdkernel::HaveAvx2()) {
      auto confirm = [&](const std::uint8_t* q) {
        if (test(load<std::uint32_t>(q))) sink(q, 1);
      };
      if constexpr (U == 1) {
        const std::uint32_t hi = lo + span;
        const auto topLo = static_cast<std::uint8_t>(lo >> 24);
        const auto topSpan = static_cast<std::uint8_t>(static_cast<std::uint8_t>(hi >> 24) - topLo);
        std::uint32_t top2 = 3;
        std::uint8_t lo2 = topLo, span2 = topSpan;
        if (topSpan == 0) {
          top2 = 2;
          lo2 = static_cast<std::uint8_t>(lo >> 16);
          span2 = static_cast<std::uint8_t>(static_cast<std::uint8_t>(hi >> 16) - lo2);
        }
        count = simdkernel::TwoByteRangesAvx2(p, count, 3, topLo, topSpan, top2, lo2, span2, confirm);
      } else {
        count = simdkernel::Words4InRangeAvx2(p, count, lo, span, confirm);
      }
      for (; count > 0; --count, p += U)
        if (test(load<std::uint32_t>(p))) sink(p, 1);
      return;
    }
  }
#endif
  scanByTopByte<U>(p, count, test, 3, -1, lo, span, sink);
}

inline std::uint64_t readInt(const RangePatternPlan& pp, const std::uint8_t* p) {
  switch (pp.width) {
    case 1: return *p;
    case 2: { const std::uint16_t v = load<std::uint16_t>(p); return pp.reversed ? __builtin_bswap16(v) : v; }
    case 3: return pp.reversed ? (std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2])
                               : (std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
    case 4: { const std::uint32_t v = load<std::uint32_t>(p); return pp.reversed ? __builtin_bswap32(v) : v; }
    default: { const std::uint64_t v = load<std::uint64_t>(p); return pp.reversed ? __builtin_bswap64(v) : v; }
  }
}

// The value of a float pattern at p in extended precision; false for a NaN,
// an infinity or an encoding that is no number.
inline bool readFloat(const RangePatternPlan& pp, const std::uint8_t* p, long double& x) {
  std::uint8_t v[16];
  const std::uint8_t* q = p;
  if (pp.reversed) {
    for (int i = 0; i < pp.width; ++i) v[i] = p[pp.width - 1 - i];
    q = v;
  }
  switch (pp.read) {
    case RangeRead::Float4: { const float f = load<float>(q); x = f; return std::isfinite(f); }
    case RangeRead::Float8: { const double d = load<double>(q); x = d; return std::isfinite(d); }
    case RangeRead::Real48: x = Real48ToExtended(q); return true;
    case RangeRead::Ext10: return Extended10Value(q, x);
    default: return false;
  }
}

template <tRangeCondition S>
inline bool patternHolds(const RangePatternPlan& pp, const std::uint8_t* p) {
  if (pp.read == RangeRead::None) return false;
  if (pp.read == RangeRead::Int) {
    if (!pp.signedInt) return RangeHolds<std::uint64_t>(S, readInt(pp, p), pp.lo, pp.hi);
    const std::uint64_t x = readInt(pp, p);
    const std::int64_t v = static_cast<std::int64_t>((x ^ pp.signBit) - pp.signBit);
    if (pp.above) return RangeHolds<SignedBound>(S, SignedBound{false, v}, pp.wlo, pp.whi);
    return RangeHolds<std::int64_t>(S, v, pp.slo, pp.shi);
  }
  long double x;
  return readFloat(pp, p, x) && RangeHolds<long double>(S, x, pp.flo, pp.fhi);
}

// Conditions 0..7 on an unsigned word are one inclusive range [a, b];
// false when no value holds.
template <class Word>
bool inclusiveBounds(tRangeCondition state, Word v1, Word v2, Word& a, Word& b) {
  constexpr Word max = static_cast<Word>(~Word(0));
  switch (state) {
    case 0: a = v1; b = max; return true;
    case 1: a = 0; b = v1; return true;
    case 2: a = Word(v1 + 1); b = max; return v1 != max;
    case 3: a = 0; b = Word(v1 - 1); return v1 != 0;
    case 4: a = v1; b = v2; return a <= b;
    case 5: a = Word(v1 + 1); b = Word(v2 - 1); return v1 != max && v2 != 0 && a <= b;
    case 6: a = v1; b = Word(v2 - 1); return v2 != 0 && a <= b;
    case 7: a = Word(v1 + 1); b = v2; return v1 != max && a <= b;
    default: return false;
  }
}

// Any condition on an unsigned word as the inclusive range [a, b] or, with
// outside, every word but those: 8..11 are the words outside 4, 5, 7 and 6,
// and 12 those outside [V1, V1]. False when no word holds.
template <class Word>
bool wordCondition(tRangeCondition state, Word v1, Word v2, Word& a, Word& b, bool& outside) {
  constexpr Word max = static_cast<Word>(~Word(0));
  static constexpr tRangeCondition inner[] = {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 7, 6, 4};
  if (state > 12) return false;
  outside = state >= 8;
  if (inclusiveBounds<Word>(inner[state], v1, state == 12 ? v1 : v2, a, b)) return !(outside && a == 0 && b == max);
  if (!outside) return false;
  a = 0, b = max, outside = false;  // outside nothing: every word
  return true;
}

// One integer pattern of a word's width in memory order: the condition as a
// range of the words or its complement, one filter for every condition (the
// compare's order is the words' own, or with the top bit flipped when signed).
template <std::uint32_t U, class Word, class Sink>
void scanWordCondition(tRangeCondition state, const RangePatternPlan& pp, const std::uint8_t* p, std::uint64_t count,
                       Sink& sink) {
  const Word m = pp.signedInt ? Word(Word(1) << (sizeof(Word) * 8 - 1)) : Word(0);
  Word a = 0, b = 0;
  bool outside = false;
  if (!wordCondition<Word>(state, Word(Word(pp.lo) ^ m), Word(Word(pp.hi) ^ m), a, b, outside)) return;
  if constexpr (sizeof(Word) == 4 && (U == 1 || U == 4)) {
    // A 4-byte range as the typed kernel filters it, counted up from the
    // lower bound with wrap.
    if (!outside) return scanInRange4<U>(p, count, a ^ m, b - a, sink);
  }
  exactkernel::scanWords<U, Word>(p, count, InRangeOrOutside<Word>{Word(a ^ m), Word(b - a), outside}, sink);
}

// Every pattern from the last to the first at each position; at most one hit.
template <tRangeCondition S, class Sink>
void scanPatterns(const RangeKernelPlan& plan, const std::uint8_t* p, std::uint64_t count, std::uint32_t unit,
                  Sink& sink) {
  const RangePatternPlan* pat = plan.pattern;
  const std::uint32_t n = plan.count;
  for (; count > 0; --count, p += unit)
    for (std::uint32_t j = n; j >= 1; --j)
      if (patternHolds<S>(pat[j], p) && sink(p, j)) break;
}

// The general kernel: one integer pattern in memory order runs the word
// filter; anything else every pattern at each position, in a loop per
// condition that does not depend on the unit.
template <std::uint32_t U, class Sink>
void scanCondition(const RangeKernelPlan& plan, tRangeCondition state, const std::uint8_t* p, std::uint64_t count,
                   Sink& sink) {
  const RangePatternPlan& one = plan.pattern[1];
  if (plan.count == 1 && one.read == RangeRead::Int && !one.reversed && one.wordBounds) {
    switch (one.width) {
      case 1: return scanWordCondition<U, std::uint8_t>(state, one, p, count, sink);
      case 2: return scanWordCondition<U, std::uint16_t>(state, one, p, count, sink);
      case 4: return scanWordCondition<U, std::uint32_t>(state, one, p, count, sink);
      case 8: return scanWordCondition<U, std::uint64_t>(state, one, p, count, sink);
      default: break;
    }
  }
  switch (state) {
    case 0: return scanPatterns<0>(plan, p, count, U, sink);
    case 1: return scanPatterns<1>(plan, p, count, U, sink);
    case 2: return scanPatterns<2>(plan, p, count, U, sink);
    case 3: return scanPatterns<3>(plan, p, count, U, sink);
    case 4: return scanPatterns<4>(plan, p, count, U, sink);
    case 5: return scanPatterns<5>(plan, p, count, U, sink);
    case 6: return scanPatterns<6>(plan, p, count, U, sink);
    case 7: return scanPatterns<7>(plan, p, count, U, sink);
    case 8: return scanPatterns<8>(plan, p, count, U, sink);
    case 9: return scanPatterns<9>(plan, p, count, U, sink);
    case 10: return scanPatterns<10>(plan, p, count, U, sink);
    case 11: return scanPatterns<11>(plan, p, count, U, sink);
    case 12: return scanPatterns<12>(plan, p, count, U, sink);
    default: return;  // no other state ever holds
  }
}

// 6- and 10-byte floats of one pattern: one conversion and two compares a position.
template <RangeRead R, class Sink>
void scanWideFloat(const RangeKernelPlan& plan, const std::uint8_t* p, std::uint64_t count, std::uint32_t unit,
                   Sink& sink) {
  const long double lo = plan.pattern[1].flo, hi = plan.pattern[1].fhi;
  for (; count > 0; --count, p += unit) {
    long double x;
    if constexpr (R == RangeRead::Real48) {
      x = Real48ToExtended(p);
    } else {
      if (!Extended10Value(p, x)) continue;
    }
    if (lo <= x && x <= hi) sink(p, 1);
  }
}

template <std::uint32_t U, class Sink>
void runUnit(const RangeKernelPlan& plan, const KernelShare& s, Sink& sink) {
  using exactkernel::KeyInterval;
  using exactkernel::scanKeys;
  using exactkernel::scanWords;
  const std::uint8_t* p = s.first;
  const std::uint64_t n = s.count;
  switch (plan.family) {
    case RangeFamily::Int1: {
      const auto lo = std::uint8_t(plan.lo), span = std::uint8_t(plan.span);
      return scanByTopByte<U>(p, n, InRange<std::uint8_t>{lo, span}, 0, 0, lo, span, sink);
    }
    case RangeFamily::Int2: {
      const auto lo = std::uint16_t(plan.lo), span = std::uint16_t(plan.span);
      return scanByTopByte<U>(p, n, InRange<std::uint16_t>{lo, span}, 1, -1, lo, span, sink);
    }
    case RangeFamily::Int4: {
      return scanInRange4<U>(p, n, std::uint32_t(plan.lo), std::uint32_t(plan.span), sink);
    }
    case RangeFamily::Int4R: {
      // The most significant byte of the reversed value is the first in memory.
      const auto lo = std::uint32_t(plan.lo), span = std::uint32_t(plan.span);
      return scanByTopByte<U>(p, n, InRangeReversed4{lo, span}, 0, 1, lo, span, sink);
    }
    case RangeFamily::Int8:
      return scanByTopByte<U>(p, n, InRange<std::uint64_t>{plan.lo, plan.span}, 7, -1, plan.lo, plan.span, sink);
    case RangeFamily::Float4:
      return scanKeys<U, std::uint32_t>(p, n, KeyInterval<std::uint32_t>{std::uint32_t(plan.lo), std::uint32_t(plan.span)},
                                        sink);
    case RangeFamily::Float8:
      return scanKeys<U, std::uint64_t>(p, n, KeyInterval<std::uint64_t>{plan.lo, plan.span}, sink);
    case RangeFamily::Float6: return scanWideFloat<RangeRead::Real48>(plan, p, n, U, sink);
    case RangeFamily::Float10: return scanWideFloat<RangeRead::Ext10>(plan, p, n, U, sink);
    case RangeFamily::Inclusive: return scanCondition<U>(plan, 4, p, n, sink);
    case RangeFamily::Condition: return scanCondition<U>(plan, plan.state, p, n, sink);
  }
}

// Not-equal: one pattern of a word's width compares words; otherwise the
// patterns in table order, byte for byte, stopping at the first difference.
template <std::uint32_t U, class Sink>
void runNotEqualUnit(const TSearchPatternTable& t, const KernelShare& s, Sink& sink) {
  using exactkernel::scanWords;
  const std::uint8_t* p = s.first;
  std::uint64_t n = s.count;
  if (t.PatternCount == 1) {
    const std::uint8_t* b = t.PatternBytes[1];
    switch (t.PatternSize[1]) {
      case 1: return scanWords<U, std::uint8_t>(p, n, Differs<std::uint8_t>{b[0]}, sink);
      case 2: return scanWords<U, std::uint16_t>(p, n, Differs<std::uint16_t>{load<std::uint16_t>(b)}, sink);
      case 4: return scanWords<U, std::uint32_t>(p, n, Differs<std::uint32_t>{load<std::uint32_t>(b)}, sink);
      case 8: return scanWords<U, std::uint64_t>(p, n, Differs<std::uint64_t>{load<std::uint64_t>(b)}, sink);
      default: break;
    }
  }
  const std::uint32_t count = static_cast<std::uint32_t>(t.PatternCount);
  for (; n > 0; --n, p += U)
    for (std::uint32_t j = 1; j <= count; ++j) {
      // Fit first: a long text must not be compared past the bytes read.
      const std::uint8_t* last = s.lastPos[j];
      if (last && p <= last && std::memcmp(p, t.PatternBytes[j], t.PatternSize[j]) != 0 && sink(p, j)) break;
    }
}

}  // namespace rangekernel

// Runs the plan's family over one share; the unit is chosen once here.
template <class Sink>
void RunRangeKernel(const RangeKernelPlan& plan, const KernelShare& share, Sink& sink) {
  using namespace rangekernel;
  if (plan.empty) return;
  switch (share.unit) {
    case 1: return runUnit<1>(plan, share, sink);
    case 2: return runUnit<2>(plan, share, sink);
    case 4: return runUnit<4>(plan, share, sink);
    case 8: return runUnit<8>(plan, share, sink);
    default: return runUnit<16>(plan, share, sink);
  }
}

template <class Sink>
void RunNotEqualKernel(const TSearchPatternTable& t, const KernelShare& share, Sink& sink) {
  using namespace rangekernel;
  if (t.PatternCount == 0) return;
  switch (share.unit) {
    case 1: return runNotEqualUnit<1>(t, share, sink);
    case 2: return runNotEqualUnit<2>(t, share, sink);
    case 4: return runNotEqualUnit<4>(t, share, sink);
    case 8: return runNotEqualUnit<8>(t, share, sink);
    default: return runNotEqualUnit<16>(t, share, sink);
  }
}
