/*
 * Converts between 6-byte reals, doubles, and 10-byte extended reals, working on the bits with
 * integers. The byte arrays are little-endian, with sign and exponent on top in the 10-byte form
 * and the exponent in the first byte of the 6-byte form. Each conversion splits a value into sign,
 * exponent and significand, moves the exponent to the other bias, and rounds where the target is
 * narrower. Too large a value is reported by an exception in DoubleToReal48 and by false in the
 * Extended80 conversions.
 */
#include "core/real48_ext80.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint64_t kFrac52 = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t kFrac39 = (std::uint64_t{1} << 39) - 1;
// The 10-byte format stores its leading 1 in this bit; the other two imply it.
constexpr std::uint64_t kIntBit = std::uint64_t{1} << 63;

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void store64(std::uint64_t v, std::uint8_t* p) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Shifts right by s (1..64) rounding to nearest, ties to even.
std::uint64_t shiftRoundEven(std::uint64_t m, int s) {
  // Shifting a 64-bit value by 64 or more is undefined in C++, so those counts are handled apart.
  // Ties go to even: 6 shifted by 2 is 1.5 and gives 2, while 10 shifted by 2 is 2.5 and also
  // gives 2.
  if (s >= 65) return 0;
  std::uint64_t kept = s == 64 ? 0 : m >> s;
  std::uint64_t rest = s == 64 ? m : m & ((std::uint64_t{1} << s) - 1);
  std::uint64_t half = std::uint64_t{1} << (s - 1);
  if (rest > half || (rest == half && (kept & 1))) ++kept;
  return kept;
}

}  // namespace

double Real48ToDouble(const std::uint8_t src[6]) {
  std::uint64_t e = src[0];
  // A zero exponent byte means zero, whatever the other bytes and the sign hold.
  if (e == 0) return 0.0;
  std::uint64_t f = (std::uint64_t{src[5]} & 0x7F) << 32 | std::uint64_t{src[4]} << 24 |
                    std::uint64_t{src[3]} << 16 | std::uint64_t{src[2]} << 8 | src[1];
  std::uint64_t sign = static_cast<std::uint64_t>(src[5] >> 7) << 63;
  // 894 is 1023 - 129, the difference of the biases: 1.0 has exponent byte 129 and becomes 1023.
  // The 39-bit fraction moves up 13 to fill 52 bits.
  return std::bit_cast<double>(sign | (e + 894) << 52 | f << 13);
}

void DoubleToReal48(double value, std::uint8_t dst[6]) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  std::uint64_t f = (bits & kFrac52) >> 13;
  int e = static_cast<int>((bits >> 52) & 0x7FF) - 894;
  // Bit 12 is the highest bit dropped, so a half rounds away from zero. A carry out of the
  // fraction leaves 0 and raises the exponent.
  if (bits & (std::uint64_t{1} << 12)) {
    if (++f > kFrac39) {
      f = 0;
      ++e;
    }
  }
  // Tested after rounding, since the carry can cause the overflow. Infinities and NaNs end here
  // too: 2047 - 894 is 1153.
  if (e >= 256) throw EOverflow();
  if (e <= 0) {
    // The format has no denormals; the value reads as zero.
    std::memset(dst, 0, 6);
    return;
  }
  dst[0] = static_cast<std::uint8_t>(e);
  for (int i = 0; i < 4; ++i) dst[1 + i] = static_cast<std::uint8_t>(f >> (8 * i));
  dst[5] = static_cast<std::uint8_t>((f >> 32) | ((bits >> 63) << 7));
}

bool Extended80ToReal48(const std::uint8_t src[10], std::uint8_t dst[6]) {
  constexpr int kBias = 16383 - 129;  // the 10-byte exponent's bias less the 6-byte one's
  const std::uint64_t sig = load64(src);
  const unsigned se = static_cast<unsigned>(src[8]) | static_cast<unsigned>(src[9]) << 8;
  const bool negative = se & 0x8000;
  int e = static_cast<int>(se & 0x7FFF) - kBias;
  std::uint64_t sig40 = sig >> 24;
  if ((sig >> 23) & 1) ++sig40;
  // Rounding 40 one-bits up gives 2^40; halving it and raising the exponent keeps the value.
  if (sig40 >> 40) {
    sig40 >>= 1;
    ++e;
  }
  if ((se & 0x7FFF) == 0 || e <= 0) {
    std::memset(dst, 0, 6);
    return true;
  }
  // Infinities and NaNs also fail here, and dst is left untouched.
  if (e >= 256) return false;
  // The integer bit is implied in the 6-byte form, so the sign takes its place at bit 39.
  const std::uint64_t rest = (sig40 & kFrac39) | (std::uint64_t{negative} << 39);
  dst[0] = static_cast<std::uint8_t>(e);
  for (int i = 0; i < 5; ++i) dst[1 + i] = static_cast<std::uint8_t>(rest >> (8 * i));
  return true;
}

void DoubleToExtended80(double value, std::uint8_t dst[10]) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  std::uint32_t sign = static_cast<std::uint32_t>(bits >> 63) << 15;
  int field = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t frac = bits & kFrac52;
  std::uint64_t mant = 0;
  std::uint32_t exp = 0;
  if (field == 0x7FF) {
    exp = 0x7FFF;
    mant = kIntBit | frac << 11;
  } else if (field != 0) {
    exp = static_cast<std::uint32_t>(field - 1023 + 16383);
    mant = kIntBit | frac << 11;
  } else if (frac != 0) {
    // Denormal double: normalise, the extended range holds it as a normal.
    int e = 1 - 1023 + 16383;
    // The smallest denormal has frac 1: it starts at bit 11, needs 52 shifts to reach bit 63, and
    // the exponent falls from 15361 to 15309, which is 2^-1074.
    mant = frac << 11;
    while (!(mant & kIntBit)) {
      mant <<= 1;
      --e;
    }
    exp = static_cast<std::uint32_t>(e);
  }
  store64(mant, dst);
  std::uint32_t top = sign | exp;
  dst[8] = static_cast<std::uint8_t>(top);
  dst[9] = static_cast<std::uint8_t>(top >> 8);
}

bool Extended80ToDouble(const std::uint8_t src[10], double* out) {
  std::uint64_t m = load64(src);
  std::uint32_t top = src[8] | static_cast<std::uint32_t>(src[9]) << 8;
  std::uint64_t sign = static_cast<std::uint64_t>(top >> 15) << 63;
  int exp = static_cast<int>(top & 0x7FFF);
  const double nan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});
  if (exp == 0x7FFF) {
    if (!(m & kIntBit)) {  // pseudo-infinity or pseudo-NaN
      *out = nan;
    } else if ((m << 1) == 0) {
      *out = std::bit_cast<double>(sign | std::uint64_t{0x7FF} << 52);
    } else {
      // Setting bit 51 makes the NaN quiet and keeps the fraction from being zero, which would
      // read as infinity.
      std::uint64_t payload = (m >> 11) & kFrac52;
      *out = std::bit_cast<double>(sign | std::uint64_t{0x7FF} << 52 | payload |
                                   std::uint64_t{1} << 51);
    }
    return true;
  }
  // Unnormals, pseudo-zeros (a zero significand under a non-zero exponent)
  // among them, are no number, as the x87 unit rejects them.
  if (exp != 0 && !(m & kIntBit)) {
    *out = nan;
    return true;
  }
  if (m == 0) {
    *out = std::bit_cast<double>(sign);
    return true;
  }
  // Value = m * 2^(E - 63); exponent 0 (denormal or pseudo-denormal) counts as 1.
  int e = (exp == 0 ? 1 : exp) - 16383;
  if (!(m & kIntBit)) {
    while (!(m & kIntBit)) {
      m <<= 1;
      --e;
    }
  }
  // From -1022 up the result is a normal double. Below that the shift grows as the exponent falls:
  // 2^-1074 shifts 2^63 by 63 and gives 1, and 2^-1075 is a tie that goes to 0.
  if (e >= -1022) {
    std::uint64_t mant = shiftRoundEven(m, 11);
    // Rounding up 53 one-bits carries into bit 53.
    if (mant >> 53) {
      mant >>= 1;
      ++e;
    }
    if (e > 1023) {
      *out = 0.0;
      return false;
    }
    *out = std::bit_cast<double>(sign | static_cast<std::uint64_t>(e + 1023) << 52 | (mant & kFrac52));
    return true;
  }
  // Below the normal range: a denormal k * 2^-1074 with k = m * 2^(e + 1011).
  // A k that rounds up to 2^52 is the smallest normal, which the same bits encode.
  std::uint64_t k = shiftRoundEven(m, -(e + 1011));
  *out = std::bit_cast<double>(sign | k);
  return true;
}

double Extended80ToDouble(const std::uint8_t src[10]) {
  double d = 0;
  // Overflow reads as 0.0, but a stored infinity or NaN comes through as such.
  return Extended80ToDouble(src, &d) ? d : 0.0;
}

bool Extended80IsSpecial(const std::uint8_t src[10]) {
  return (src[8] | (src[9] & 0x7F) << 8) == 0x7FFF;
}

TExt80Kind Extended80Kind(const std::uint8_t src[10]) {
  const std::uint64_t m = load64(src);
  const std::uint32_t exp = (src[8] | static_cast<std::uint32_t>(src[9]) << 8) & 0x7FFF;
  const bool integerBit = (m & kIntBit) != 0;
  if (exp == 0x7FFF) {
    const bool fraction = (m << 1) != 0;
    if (!integerBit) return fraction ? TExt80Kind::PseudoNaN : TExt80Kind::PseudoInfinity;
    return fraction ? TExt80Kind::NaN : TExt80Kind::Infinity;
  }
  if (exp == 0) {
    if (integerBit) return TExt80Kind::PseudoDenormal;
    return m == 0 ? TExt80Kind::Zero : TExt80Kind::Denormal;
  }
  return integerBit ? TExt80Kind::Normal : TExt80Kind::Unnormal;
}

long double Extended80ToLongDouble(const std::uint8_t src[10]) {
  static_assert(sizeof(long double) >= 10, "long double must be the x87 format");
  long double v = 0;
  // The x87 value takes 10 bytes; what long double has beyond them is padding.
  std::memcpy(&v, src, 10);
  return v;
}

void LongDoubleToExtended80(long double value, std::uint8_t dst[10]) {
  std::memcpy(dst, &value, 10);
}
