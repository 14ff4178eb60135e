#pragma once
// AVX2 forms of the busiest filters (4-byte values, every byte or every
// fourth byte), chosen once per block share when the processor has AVX2;
// the portable loops of exact_kernels_impl.h and range_kernels_impl.h stay
// the answer everywhere else. A filter only names candidates: every
// candidate is confirmed by the same word test the portable loop uses, in
// address order, so the hits are the same whichever form ran.
//
// Each form is a template of its own name with the target attribute: no
// instantiation is shared with the portable code, so the linker can never
// pick an AVX2 body for a processor without it.
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#define KORV_SIMD_AVX2 1
#endif

namespace simdkernel {

// The processor runs AVX2 (asked once).
inline bool HaveAvx2() {
#if defined(KORV_SIMD_AVX2)
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
#else
  return false;
#endif
}

#if defined(KORV_SIMD_AVX2)

// Calls confirm(i) for every set bit i of mask, lowest first.
template <class Confirm>
inline void eachBit(std::uint64_t mask, Confirm& confirm) {
  while (mask) {
    confirm(static_cast<std::uint32_t>(__builtin_ctzll(mask)));
    mask &= mask - 1;
  }
}

#define KORV_AVX2 __attribute__((target("avx2"), always_inline)) inline

KORV_AVX2 __m256i load32(const std::uint8_t* q) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)); }
KORV_AVX2 std::uint64_t mask32(__m256i x) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
}
// Bytes in [lo, lo + span], unsigned.
KORV_AVX2 __m256i bytesIn(__m256i b, __m256i lo, __m256i span) {
  const __m256i d = _mm256_sub_epi8(b, lo);
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, span), d);
}
// Eight 4-byte words in [lo, lo + span], unsigned: one bit each.
KORV_AVX2 std::uint64_t words4In(const std::uint8_t* q, __m256i lo, __m256i span) {
  const __m256i d = _mm256_sub_epi32(load32(q), lo);
  const __m256i in = _mm256_cmpeq_epi32(_mm256_min_epu32(d, span), d);
  return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(in)));
}

// Unit 1: positions where byte +a0 is c0 and byte +a1 is c1 are candidates
// (64 positions a step); confirm(q) decides each. Returns the positions not
// walked (fewer than 64), which the caller's loop finishes.
template <class Confirm>
__attribute__((target("avx2"))) std::uint64_t TwoByteAnchorsAvx2(const std::uint8_t*& p, std::uint64_t count,
                                                                 std::uint32_t a0, std::uint8_t c0,
                                                                 std::uint32_t a1, std::uint8_t c1,
                                                                 Confirm& confirm) {
  const __m256i v0 = _mm256_set1_epi8(static_cast<char>(c0)), v1 = _mm256_set1_epi8(static_cast<char>(c1));
#define KORV_HALF(q) \
  mask32(_mm256_and_si256(_mm256_cmpeq_epi8(load32((q) + a0), v0), _mm256_cmpeq_epi8(load32((q) + a1), v1)))
  while (count >= 64) {
    const std::uint64_t mask = KORV_HALF(p) | KORV_HALF(p + 32) << 32;
    if (mask) {
      const std::uint8_t* base = p;
      auto at = [&](std::uint32_t i) { confirm(base + i); };
      eachBit(mask, at);
    }
    p += 64;
    count -= 64;
  }
#undef KORV_HALF
  return count;
}

// Unit 1: positions whose byte +a0 lies in [lo0, lo0 + span0] and byte +a1
// in [lo1, lo1 + span1] (unsigned, no wrap) are candidates.
template <class Confirm>
__attribute__((target("avx2"))) std::uint64_t TwoByteRangesAvx2(const std::uint8_t*& p, std::uint64_t count,
                                                                std::uint32_t a0, std::uint8_t lo0,
                                                                std::uint8_t span0, std::uint32_t a1,
                                                                std::uint8_t lo1, std::uint8_t span1,
                                                                Confirm& confirm) {
  const __m256i l0 = _mm256_set1_epi8(static_cast<char>(lo0)), s0 = _mm256_set1_epi8(static_cast<char>(span0));
  const __m256i l1 = _mm256_set1_epi8(static_cast<char>(lo1)), s1 = _mm256_set1_epi8(static_cast<char>(span1));
#define KORV_HALF(q) mask32(_mm256_and_si256(bytesIn(load32((q) + a0), l0, s0), bytesIn(load32((q) + a1), l1, s1)))
  while (count >= 64) {
    const std::uint64_t mask = KORV_HALF(p) | KORV_HALF(p + 32) << 32;
    if (mask) {
      const std::uint8_t* base = p;
      auto at = [&](std::uint32_t i) { confirm(base + i); };
      eachBit(mask, at);
    }
    p += 64;
    count -= 64;
  }
#undef KORV_HALF
  return count;
}

// Unit 4: the 4-byte words at p, p + 4, ... with (word - lo) <= span
// (unsigned; span 0 is equality) are candidates, 64 words a step.
template <class Confirm>
__attribute__((target("avx2"))) std::uint64_t Words4InRangeAvx2(const std::uint8_t*& p, std::uint64_t count,
                                                                std::uint32_t lo, std::uint32_t span,
                                                                Confirm& confirm) {
  const __m256i l = _mm256_set1_epi32(static_cast<int>(lo)), s = _mm256_set1_epi32(static_cast<int>(span));
  while (count >= 64) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 8; ++k) mask |= words4In(p + 32 * k, l, s) << (8 * k);
    if (mask) {
      const std::uint8_t* base = p;
      auto at = [&](std::uint32_t i) { confirm(base + 4 * i); };
      eachBit(mask, at);
    }
    p += 256;
    count -= 64;
  }
  return count;
}

#undef KORV_AVX2
#endif

}  // namespace simdkernel
