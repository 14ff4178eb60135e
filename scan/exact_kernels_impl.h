#pragma once
// The kernel bodies, as templates over the sink. The sink is called as
// sink(position, pattern) and answers whether it took the hit; a multi-pattern
// kernel then tries the next pattern at the same position. Included by the
// translation units that instantiate them for their sinks (the pass, tests).
//
// Shape of every fast loop: test a chunk of 64 bytes of positions with a
// branch-free filter that the compiler turns into vector compares, and only
// when the chunk holds a candidate walk its positions in order.
#include <cstdint>
#include <cstring>

#include "scan/exact_kernels.h"
#include "scan/exact_kernels_simd.h"

namespace exactkernel {

inline constexpr std::uint32_t kChunkBytes = 64;

template <class Word>
inline Word load(const std::uint8_t* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Equality with the pattern word.
template <class Word>
struct EqualWord {
  Word pat;
  bool operator()(Word w) const { return w == pat; }
};

// Rounded floats: the key of the stored bits lies in [lo, lo + span].
template <class Word>
struct KeyInterval {
  Word lo, span;
  bool operator()(Word w) const {
    using SWord = std::make_signed_t<Word>;
    constexpr Word high = Word(1) << (sizeof(Word) * 8 - 1);
    const Word key = w ^ (Word(SWord(w) >> (sizeof(Word) * 8 - 1)) | high);
    return Word(key - lo) <= span;
  }
};

// Positions first + i*U, i < count, each tested on the Word at it.
template <std::uint32_t U, class Word, class Test, class Sink>
void scanWords(const std::uint8_t* p, std::uint64_t count, const Test& test, Sink& sink) {
  constexpr std::uint32_t W = sizeof(Word);
  constexpr std::uint64_t perChunk = U < W ? kChunkBytes / U : 16;
  while (count >= perChunk) {
    bool any = false;
    if constexpr (U < W) {
      // Positions of a chunk as W/U streams of whole words each; one
      // accumulator per stream keeps each inner loop a plain vector loop.
      for (std::uint32_t o = 0; o < W; o += U) {
        bool stream = false;
        for (std::uint32_t k = 0; k < kChunkBytes / W; ++k) stream |= test(load<Word>(p + o + k * W));
        any |= stream;
      }
    } else {
      for (std::uint32_t k = 0; k < perChunk; ++k) any |= test(load<Word>(p + k * U));
    }
    if (any)
      for (std::uint32_t i = 0; i < perChunk; ++i)
        if (test(load<Word>(p + i * U))) sink(p + i * U, 1);
    p += perChunk * U;
    count -= perChunk;
  }
  for (; count > 0; --count, p += U)
    if (test(load<Word>(p))) sink(p, 1);
}

// Equality at positions closer than the width: the first and the last byte
// of the word filter in byte lanes, the word compare confirms.
template <std::uint32_t U, class Word, class Sink>
void scanEqualAnchored(const std::uint8_t* p, std::uint64_t count, Word pat, Sink& sink) {
  constexpr std::uint32_t W = sizeof(Word);
  constexpr std::uint64_t perChunk = kChunkBytes / U;
  const std::uint8_t first = static_cast<std::uint8_t>(pat), last = static_cast<std::uint8_t>(pat >> (8 * (W - 1)));
  while (count >= perChunk) {
    std::uint8_t any = 0;
    for (std::uint32_t i = 0; i < perChunk; ++i) any |= std::uint8_t((p[i * U] == first) & (p[i * U + W - 1] == last));
    if (any)
      for (std::uint32_t i = 0; i < perChunk; ++i)
        if (load<Word>(p + i * U) == pat) sink(p + i * U, 1);
    p += perChunk * U;
    count -= perChunk;
  }
  for (; count > 0; --count, p += U)
    if (load<Word>(p) == pat) sink(p, 1);
}

template <std::uint32_t U, class Word, class Sink>
void scanEqual(const std::uint8_t* p, std::uint64_t count, Word pat, Sink& sink) {
  if constexpr (U < sizeof(Word))
    scanEqualAnchored<U, Word>(p, count, pat, sink);
  else
    scanWords<U, Word>(p, count, EqualWord<Word>{pat}, sink);
}

// A 4-byte value at every byte or every fourth byte: the AVX2 filters when
// the processor has them, the portable loop for the rest.
template <std::uint32_t U, class Sink>
void scanEqual4(const std::uint8_t* p, std::uint64_t count, std::uint32_t pat, Sink& sink) {
#if defined(KORV_SIMD_AVX2)
  if constexpr (U == 1 || U == 4) {
    if (simdkernel::HaveAvx2()) {
      auto confirm = [&](const std::uint8_t* q) {
        if (load<std::uint32_t>(q) == pat) sink(q, 1);
      };
      if constexpr (U == 1)
        count = simdkernel::TwoByteAnchorsAvx2(p, count, 0, static_cast<std::uint8_t>(pat), 3,
                                               static_cast<std::uint8_t>(pat >> 24), confirm);
      else
        count = simdkernel::Words4InRangeAvx2(p, count, pat, 0, confirm);
      for (; count > 0; --count, p += U)
        if (load<std::uint32_t>(p) == pat) sink(p, 1);
      return;
    }
  }
#endif
  scanEqual<U, std::uint32_t>(p, count, pat, sink);
}

// Rounded floats at positions closer than the width: the top byte (sign and
// high exponent bits) of a matching value has a key within the top bytes of
// the interval's ends; that byte-lane filter runs first.
template <std::uint32_t U, class Word, class Sink>
void scanKeyAnchored(const std::uint8_t* p, std::uint64_t count, const KeyInterval<Word>& test, Sink& sink) {
  constexpr std::uint32_t W = sizeof(Word);
  constexpr std::uint64_t perChunk = kChunkBytes / U;
  const auto topLo = static_cast<std::uint8_t>(test.lo >> (8 * (W - 1)));
  const auto topSpan = static_cast<std::uint8_t>(Word(test.lo + test.span) >> (8 * (W - 1))) - topLo;
  auto topKey = [](std::uint8_t b) {
    return static_cast<std::uint8_t>(b ^ (static_cast<std::uint8_t>(static_cast<std::int8_t>(b) >> 7) | 0x80));
  };
  while (count >= perChunk) {
    std::uint8_t any = 0;
    for (std::uint32_t i = 0; i < perChunk; ++i)
      any |= std::uint8_t(std::uint8_t(topKey(p[i * U + W - 1]) - topLo) <= std::uint8_t(topSpan));
    if (any)
      for (std::uint32_t i = 0; i < perChunk; ++i)
        if (test(load<Word>(p + i * U))) sink(p + i * U, 1);
    p += perChunk * U;
    count -= perChunk;
  }
  for (; count > 0; --count, p += U)
    if (test(load<Word>(p))) sink(p, 1);
}

template <std::uint32_t U, class Word, class Sink>
void scanKeys(const std::uint8_t* p, std::uint64_t count, const KeyInterval<Word>& test, Sink& sink) {
  if constexpr (U < sizeof(Word))
    scanKeyAnchored<U, Word>(p, count, test, sink);
  else
    scanWords<U, Word>(p, count, test, sink);
}

// Pattern 1 with wildcard bytes (mask may be null: every byte compared).
inline bool sameMasked(const std::uint8_t* p, const std::uint8_t* pat, const std::uint8_t* mask, std::uint64_t n) {
  if (!mask) return std::memcmp(p, pat, n) == 0;
  for (std::uint64_t i = 0; i < n; ++i)
    if (!mask[i] && p[i] != pat[i]) return false;
  return true;
}

// One pattern of any width: two anchor bytes filter, the whole compare confirms.
template <std::uint32_t U, class Sink>
void scanAnchored(const ExactKernelPlan& plan, bool masked, const std::uint8_t* p, std::uint64_t count, Sink& sink) {
  const auto& t = *plan.table;
  const std::uint8_t* pat = t.PatternBytes[1];
  const std::uint8_t* mask = masked ? t.PatternMask[1] : nullptr;
  const std::uint64_t n = t.PatternSize[1];
  const std::uint32_t a0 = plan.anchor0, a1 = plan.anchor1;
  const std::uint8_t c0 = plan.anchorByte0, c1 = plan.anchorByte1;
  constexpr std::uint64_t perChunk = kChunkBytes / U;
  auto confirm = [&](const std::uint8_t* q) {
    if (q[a0] == c0 && q[a1] == c1 && sameMasked(q, pat, mask, n)) sink(q, 1);
  };
  while (count >= perChunk) {
    std::uint8_t any = 0;
    for (std::uint32_t i = 0; i < perChunk; ++i) any |= std::uint8_t((p[i * U + a0] == c0) & (p[i * U + a1] == c1));
    if (any)
      for (std::uint32_t i = 0; i < perChunk; ++i) confirm(p + i * U);
    p += perChunk * U;
    count -= perChunk;
  }
  for (; count > 0; --count, p += U) confirm(p);
}

// Several patterns byte for byte, tried in table order at a candidate.
template <bool Masked, class Sink>
inline void tryPatterns(const ExactKernelPlan& plan, const std::uint8_t* q, Sink& sink) {
  const auto& t = *plan.table;
  for (std::uint32_t j = 1; j <= t.PatternCount; ++j)
    if (sameMasked(q, t.PatternBytes[j], Masked ? t.PatternMask[j] : nullptr, t.PatternSize[j]) && sink(q, j)) return;
}

template <std::uint32_t U, bool Masked, class Sink>
void scanPatterns(const ExactKernelPlan& plan, const std::uint8_t* p, std::uint64_t count, Sink& sink) {
  constexpr std::uint64_t perChunk = kChunkBytes / U;
  if (plan.firstByteCount > 0 && plan.firstByteCount <= 4) {
    const std::uint8_t b0 = plan.firstBytes[0], b1 = plan.firstBytes[1], b2 = plan.firstBytes[2],
                       b3 = plan.firstBytes[3];
    while (count >= perChunk) {
      std::uint8_t any = 0;
      for (std::uint32_t i = 0; i < perChunk; ++i) {
        const std::uint8_t b = p[i * U];
        any |= std::uint8_t((b == b0) | (b == b1) | (b == b2) | (b == b3));
      }
      if (any)
        for (std::uint32_t i = 0; i < perChunk; ++i)
          if (plan.firstByteSet[p[i * U]]) tryPatterns<Masked>(plan, p + i * U, sink);
      p += perChunk * U;
      count -= perChunk;
    }
  }
  for (; count > 0; --count, p += U)
    if (plan.firstByteSet[*p]) tryPatterns<Masked>(plan, p, sink);
}

// The scalar families (6- and 10-byte reals, several rounded patterns).
template <std::uint32_t U, class Sink>
void scanReference(const ExactKernelPlan& plan, const std::uint8_t* p, std::uint64_t count,
                   const std::uint8_t* const* lastPos, Sink& sink) {
  if (plan.family == ExactFamily::ExactRound) {
    // The answer is the first pattern that fits; the sink's answer for it is
    // then final. The byte tests skip chunks where no pattern can match.
    constexpr std::uint64_t perChunk = kChunkBytes / U;
    if (!plan.testAll) {
      while (count >= perChunk) {
        // cand[i]: some pattern's byte test holds at position i.
        alignas(16) std::uint8_t cand[kChunkBytes] = {};
        for (std::uint32_t f = 0; f < plan.testCount; ++f) {
          const auto& bt = plan.tests[f];
          const std::uint8_t* q = p + bt.offset;
          const std::uint8_t lo = bt.lo, span = bt.span;
          if (bt.form == 0) {
            for (std::uint32_t i = 0; i < perChunk; ++i) cand[i] |= std::uint8_t(std::uint8_t(q[i * U] - lo) <= span);
          } else if (bt.form == 1) {
            for (std::uint32_t i = 0; i < perChunk; ++i) {
              const std::uint8_t b = q[i * U];
              const auto key = std::uint8_t(b ^ (std::uint8_t(std::int8_t(b) >> 7) | 0x80));
              cand[i] |= std::uint8_t(std::uint8_t(key - lo) <= span);
            }
          } else {
            for (std::uint32_t i = 0; i < perChunk; ++i)
              cand[i] |= std::uint8_t(std::uint8_t((q[i * U] & 0x7F) - lo) <= span);
          }
        }
        for (std::uint32_t i = 0; i < perChunk; i += 8) {
          std::uint64_t w;
          std::memcpy(&w, cand + i, 8);
          while (w) {
            const std::uint32_t at = i + static_cast<std::uint32_t>(__builtin_ctzll(w)) / 8;
            w &= w - 1;
            if (std::uint32_t j = RoundedPatternsAt(plan, p + at * U, lastPos)) sink(p + at * U, j);
          }
        }
        p += perChunk * U;
        count -= perChunk;
      }
    }
    for (; count > 0; --count, p += U)
      if (std::uint32_t j = RoundedPatternsAt(plan, p, lastPos)) sink(p, j);
    return;
  }
  for (; count > 0; --count, p += U)
    if (ReferenceMatchAt(plan, p, nullptr)) sink(p, 1);
}

template <std::uint32_t U, class Sink>
void runUnit(const ExactKernelPlan& plan, const KernelShare& s, Sink& sink) {
  const std::uint8_t* p = s.first;
  const std::uint64_t n = s.count;
  if (plan.empty) return;
  switch (plan.family) {
    case ExactFamily::OneByte:
      return scanWords<U, std::uint8_t>(p, n, EqualWord<std::uint8_t>{std::uint8_t(plan.word)}, sink);
    case ExactFamily::TwoByte:
      return scanEqual<U, std::uint16_t>(p, n, std::uint16_t(plan.word), sink);
    case ExactFamily::FourByte:
      return scanEqual4<U>(p, n, std::uint32_t(plan.word), sink);
    case ExactFamily::EightByte:
      return scanEqual<U, std::uint64_t>(p, n, plan.word, sink);
    case ExactFamily::Float4:
      return scanKeys<U, std::uint32_t>(
          p, n, KeyInterval<std::uint32_t>{std::uint32_t(plan.keyLo), std::uint32_t(plan.keySpan)}, sink);
    case ExactFamily::Float8:
      return scanKeys<U, std::uint64_t>(p, n, KeyInterval<std::uint64_t>{plan.keyLo, plan.keySpan}, sink);
    case ExactFamily::ExactHEX:
      return scanAnchored<U>(plan, true, p, n, sink);
    case ExactFamily::Exact:
      if (plan.table->PatternCount == 1) return scanAnchored<U>(plan, false, p, n, sink);
      return scanPatterns<U, false>(plan, p, n, sink);
    case ExactFamily::Signatures:
      return scanPatterns<U, true>(plan, p, n, sink);
    case ExactFamily::Float6:
    case ExactFamily::Float10:
    case ExactFamily::ExactRound:
      return scanReference<U>(plan, p, n, s.lastPos, sink);
  }
}

}  // namespace exactkernel

// Runs the plan's family over one share. The unit is fixed per share, so it
// is chosen here once, not per position.
template <class Sink>
void RunExactKernel(const ExactKernelPlan& plan, const KernelShare& share, Sink& sink) {
  using namespace exactkernel;
  switch (share.unit) {
    case 1: return runUnit<1>(plan, share, sink);
    case 2: return runUnit<2>(plan, share, sink);
    case 4: return runUnit<4>(plan, share, sink);
    case 8: return runUnit<8>(plan, share, sink);
    default: return runUnit<16>(plan, share, sink);
  }
}
