/*
 * Turns comparison signs into a range state and tests a stored value against prepared bounds.
 * ChooseRangeCondition picks the state and tells which bound texts count. RangePasses reads the
 * value by its type id, where 13 to 20 are the byte-reversed forms of 2 to 9, and hands it to
 * intPasses or floatPasses, which end in the scan's own range tests.
 */
#include "sieve/range_compare.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/real48_ext80.h"

namespace {

template <typename T>
bool inState(T x, T v1, T v2, tRangeCondition s) {
  return RangeHolds(s, x, v1, v2);
}

std::uint64_t le(const std::uint8_t* p, int n, bool reversed) {
  std::uint64_t v = 0;
  // Bytes 34 12 (hex) give 0x1234, or 0x3412 when reversed, whatever the machine's own byte order.
  for (int i = 0; i < n; ++i) v |= std::uint64_t(p[reversed ? n - 1 - i : i]) << (8 * i);
  return v;
}

// N bytes at p in the machine's order (reversed for the big-endian forms).
template <std::size_t N>
std::array<std::uint8_t, N> ordered(const std::uint8_t* p, bool reversed) {
  std::array<std::uint8_t, N> b;
  std::memcpy(b.data(), p, N);
  if (reversed) std::reverse(b.begin(), b.end());
  return b;
}

bool floatPasses(double x, double v1, double v2, tRangeCondition s) {
  if (!std::isfinite(x)) return false;
  return inState(x, v1, v2, s);
}

// An integer of the given bytes in the order the first pass compares in:
// unsigned against the bound slots of its width, or read signed against the
// bounds as typed.
bool intPasses(std::uint64_t x, int bytes, std::uint64_t lo, std::uint64_t hi, const TSearchPatternTable& t,
               tRangeCondition s) {
  if (!t.SignedBounds) return inState(x, lo, hi, s);
  std::int64_t v = static_cast<std::int64_t>(x);
  if (bytes < 8) {
    // Sign extension by hand: for the single byte 0xFE, sign is 0x80, 0xFE ^ 0x80 is 0x7E, and
    // less 0x80 that is -2. Eight bytes fill the int64 already.
    const std::uint64_t sign = std::uint64_t(1) << (8 * bytes - 1);
    x &= (sign << 1) - 1;
    v = static_cast<std::int64_t>((x ^ sign) - sign);
  }
  return SignedRangeHolds(s, v, SignedLow(t), SignedHigh(t));
}

}  // namespace

bool ChooseRangeCondition(std::string_view sign1, std::string_view sign2, bool twoBounds, tRangeCondition& state,
                          RangeBounds& uses) {
  auto code = [](std::string_view s) {
    if (s == ">") return 0;
    if (s == ">=") return 1;
    if (s == "<") return 2;
    if (s == "<=") return 3;
    return -1;
  };
  const int a = code(sign1);
  if (a < 0) return false;
  uses = RangeBounds::Value1;
  if (!twoBounds) {
    // Value1 stands left of its sign, so ">" means Value1 > X and bounds X from above.
    static const tRangeCondition single[] = {3, 1, 2, 0};
    state = single[a];
    return true;
  }
  const int b = code(sign2);
  // A bad second sign leaves state untouched, though uses has been set by then.
  if (b < 0) return false;
  // Rows: sign1 > >= < <=; columns: sign2 > >= < <=.
  static const tRangeCondition table[4][4] = {{8, 11, 3, 3}, {10, 9, 1, 1}, {2, 0, 5, 7}, {2, 0, 6, 4}};
  // States from 4 up need both bounds. ">" with "<" gives two upper bounds: state 3, Value1 alone.
  // "<" with ">" gives two lower ones: state 2, Value2. "<" with "<" gives 5, a true range.
  state = table[a][b];
  if (state >= 4) uses = RangeBounds::Both;
  else if (a >= 2) uses = RangeBounds::Value2;  // two lower bounds: the second one alone
  return true;
}


bool RangePasses(const std::uint8_t* p, std::uint8_t id, tRangeCondition s, const TSearchPatternTable& t) {
  const TRangeBound& lo = t.RangeLow;
  const TRangeBound& hi = t.RangeHigh;
  switch (id) {
    case 1: return intPasses(p[0], 1, lo.Int8, hi.Int8, t, s);
    case 2: case 13: return intPasses(le(p, 2, id == 13), 2, lo.Int16, hi.Int16, t, s);
    // Three-byte values are widened and share the Int32 bounds.
    case 3: return intPasses(le(p, 3, false), 3, lo.Int32, hi.Int32, t, s);
    case 14: return intPasses(le(p, 3, true), 3, lo.Int32, hi.Int32, t, s);
    case 4: case 15: return intPasses(le(p, 4, id == 15), 4, lo.Int32, hi.Int32, t, s);
    case 5: case 16: return intPasses(le(p, 8, id == 16), 8, lo.Int64, hi.Int64, t, s);
    case 6: case 17: {
      float x;
      std::memcpy(&x, ordered<4>(p, id == 17).data(), 4);
      return floatPasses(x, lo.Single, hi.Single, s);
    }
    case 7: case 18:
      return floatPasses(Real48ToDouble(ordered<6>(p, id == 18).data()), Real48ToDouble(lo.Real48),
                         Real48ToDouble(hi.Real48), s);
    case 8: case 19: {
      double x;
      std::memcpy(&x, ordered<8>(p, id == 19).data(), 8);
      return floatPasses(x, lo.Double, hi.Double, s);
    }
    case 9: case 20: {
      double x = 0;
      // A value the conversion refuses fails here, whatever the state.
      if (!Extended80ToDouble(ordered<10>(p, id == 20).data(), &x)) return false;
      return floatPasses(x, lo.Extended, hi.Extended, s);
    }
    default: return false;
  }
}
