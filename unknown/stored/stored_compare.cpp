#include "unknown/stored/stored_compare.h"

#include <cfloat>
#include <cstring>

#include "core/real48_ext80.h"
#include "core/value_types.h"

namespace {

// Where the compiler keeps intermediate results wider than their type (the
// x87 unit of the i386 build), a store through memory rounds them to their
// width; elsewhere these are plain conversions.
inline double asDouble(double v) {
#if FLT_EVAL_METHOD != 0
  volatile double d = v;
  return d;
#else
  return v;
#endif
}
inline double asSingle(double v) {
#if FLT_EVAL_METHOD != 0
  volatile float f = static_cast<float>(v);
  return f;
#else
  return static_cast<double>(static_cast<float>(v));
#endif
}

template <typename T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
T loadReversed(const std::uint8_t* p) {
  std::uint8_t b[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = p[sizeof(T) - 1 - i];
  return load<T>(b);
}

std::uint32_t load24(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16); }
std::uint32_t load24Reversed(const std::uint8_t* p) { return p[2] | (p[1] << 8) | (std::uint32_t(p[0]) << 16); }

// The relation and the two sums of one class, in that class's arithmetic.
template <typename V>
bool decide(std::uint8_t code, V o, V n, V plus, V minus) {
  switch (code) {
    case kStoredGreater: return n > o;
    case kStoredLess: return n < o;
    case kStoredPlusX: return n == plus;
    case kStoredMinusX: return n == minus;
    case kStoredPlusMinusX: return n == plus || n == minus;
    default: return false;
  }
}

// Exact whole numbers: the sums never overflow 64 bits (no operand above 65535).
bool exactClass(std::uint8_t code, std::uint32_t o, std::uint32_t n, std::uint32_t x) {
  const std::int64_t so = o, sx = x;
  return decide<std::int64_t>(code, so, n, so + sx, so - sx);
}
bool class32(std::uint8_t code, std::uint32_t o, std::uint32_t n, std::uint32_t x) {
  return decide<std::uint32_t>(code, o, n, o + x, o - x);
}
// Computed unsigned (no overflow in C++), compared signed.
bool class64(std::uint8_t code, std::uint64_t o, std::uint64_t n, std::uint64_t x) {
  auto s = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
  return decide<std::int64_t>(code, s(o), s(n), s(o + x), s(o - x));
}

// Finite by its bits, so no compiler option can fold the test away.
bool finite32(const std::uint8_t* p) { return (load<std::uint32_t>(p) & 0x7F800000u) != 0x7F800000u; }
bool finite64(const std::uint8_t* p) {
  return (load<std::uint64_t>(p) & 0x7FF0000000000000ull) != 0x7FF0000000000000ull;
}
bool finiteDouble(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, 8);
  return (b & 0x7FF0000000000000ull) != 0x7FF0000000000000ull;
}

// The float rule once old, new and X are doubles. round(T) gives T or T1 in
// the type's width; false from it ends the decision (a 6-byte overflow).
template <typename Round>
bool decideFloat(std::uint8_t code, double o, double n, double x, Round round) {
  double t = 0;
  switch (code) {
    case kStoredGreater: return n > o;
    case kStoredLess: return n < o;
    case kStoredPlusX:
      if (!round(asDouble(o + x), t)) return false;
      return n == t && t != o;
    case kStoredMinusX:
      if (!round(asDouble(o - x), t)) return false;
      return n == t && t != o;
    case kStoredPlusMinusX: {
      if (!round(asDouble(o + x), t)) return false;
      if (n == t) return t != o;
      // old - X in double, never rounded to the type's width; the change
      // test still looks at old + X.
      return n == asDouble(o - x) && t != o;
    }
    default: return false;
  }
}

bool roundSingle(double v, double& out) {
  out = asSingle(v);
  return true;
}
bool roundDouble(double v, double& out) {
  out = v;
  return true;
}

}  // namespace

int StoredConditionCode(std::string_view sign, std::string_view op, std::string_view x) {
  if (x.empty()) {
    if (sign == "<>") return kStoredChanged;
    if (sign == "=") return kStoredUnchanged;
    if (sign == ">") return kStoredGreater;
    if (sign == "<") return kStoredLess;
    return -1;
  }
  if (sign != "=") return -1;
  if (op == "+") return kStoredPlusX;
  if (op == "-") return kStoredMinusX;
  if (op == "~") return kStoredPlusMinusX;
  return -1;
}

bool RoundToReal48(double value, double& out) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  const std::uint64_t sign = bits & 0x8000000000000000ull;
  const std::uint64_t magnitude = bits & ~0x8000000000000000ull;
  if ((magnitude >> 52) == 0x7FF) return false;  // infinity or NaN
  // The top 39 fraction bits, half away from zero on the 13 dropped; a carry
  // runs on into the exponent.
  std::uint64_t kept = magnitude >> 13;
  if ((magnitude & 0x1FFF) >= 0x1000) ++kept;
  const std::int64_t exponent = static_cast<std::int64_t>(kept >> 39) - 894;
  if (exponent < 1) {
    out = 0.0;
    return true;
  }
  if (exponent > 255) return false;
  const std::uint64_t rounded = sign | (kept << 13);
  std::memcpy(&out, &rounded, 8);
  return true;
}

bool MatchIntegerValue(std::uint8_t typeId, std::uint8_t code, const std::uint8_t* o, const std::uint8_t* n,
                       const TRangeBound& x) {
  switch (typeId) {
    case 1: return exactClass(code, o[0], n[0], x.Int8);
    case 2: return exactClass(code, load<std::uint16_t>(o), load<std::uint16_t>(n), x.Int16);
    case 13: return exactClass(code, loadReversed<std::uint16_t>(o), loadReversed<std::uint16_t>(n), x.Int16);
    case 3: return class32(code, load24(o), load24(n), x.Int32);
    case 14: return class32(code, load24Reversed(o), load24Reversed(n), x.Int32);
    case 4: return class32(code, load<std::uint32_t>(o), load<std::uint32_t>(n), x.Int32);
    case 15: return class32(code, loadReversed<std::uint32_t>(o), loadReversed<std::uint32_t>(n), x.Int32);
    case 5: return class64(code, load<std::uint64_t>(o), load<std::uint64_t>(n), x.Int64);
    case 16: return class64(code, loadReversed<std::uint64_t>(o), loadReversed<std::uint64_t>(n), x.Int64);
    default: return false;
  }
}

bool MatchFloatValue(std::uint8_t typeId, std::uint8_t code, const std::uint8_t* o, const std::uint8_t* n,
                     const TRangeBound& x) {
  switch (typeId) {
    case 6:
    case 17: {
      std::uint8_t ob[4], nb[4];
      if (typeId == 17) {
        ReverseBytes4(o, ob);
        ReverseBytes4(n, nb);
      } else {
        std::memcpy(ob, o, 4);
        std::memcpy(nb, n, 4);
      }
      if (!finite32(ob) || !finite32(nb)) return false;
      return decideFloat(code, load<float>(ob), load<float>(nb), x.Single, roundSingle);
    }
    case 8:
    case 19: {
      std::uint8_t ob[8], nb[8];
      if (typeId == 19) {
        ReverseBytes8(o, ob);
        ReverseBytes8(n, nb);
      } else {
        std::memcpy(ob, o, 8);
        std::memcpy(nb, n, 8);
      }
      if (!finite64(ob) || !finite64(nb)) return false;
      return decideFloat(code, load<double>(ob), load<double>(nb), x.Double, roundDouble);
    }
    default: return false;
  }
}

bool MatchRealValue(std::uint8_t typeId, std::uint8_t code, const std::uint8_t* o, const std::uint8_t* n,
                    const TRangeBound& x) {
  switch (typeId) {
    case 7:
    case 18: {
      std::uint8_t ob[6], nb[6];
      if (typeId == 18) {
        ReverseBytes6(o, ob);
        ReverseBytes6(n, nb);
      } else {
        std::memcpy(ob, o, 6);
        std::memcpy(nb, n, 6);
      }
      return decideFloat(code, Real48ToDouble(ob), Real48ToDouble(nb), Real48ToDouble(x.Real48), RoundToReal48);
    }
    case 9:
    case 20: {
      std::uint8_t ob[10], nb[10];
      if (typeId == 20) {
        ReverseBytes10(o, ob);
        ReverseBytes10(n, nb);
      } else {
        std::memcpy(ob, o, 10);
        std::memcpy(nb, n, 10);
      }
      // Old first, then new; beyond the double range, a NaN or an encoding
      // the x87 unit rejects is no value to compare.
      double od = 0, nd = 0;
      if (!Extended80ToDouble(ob, &od) || !finiteDouble(od)) return false;
      if (!Extended80ToDouble(nb, &nd) || !finiteDouble(nd)) return false;
      return decideFloat(code, od, nd, x.Extended, roundDouble);
    }
    default: return false;
  }
}

bool MatchTypedValue(std::uint8_t typeId, std::uint8_t code, const std::uint8_t* o, const std::uint8_t* n,
                     const TRangeBound& x) {
  switch (typeId) {
    case 1: case 2: case 3: case 4: case 5: case 13: case 14: case 15: case 16:
      return MatchIntegerValue(typeId, code, o, n, x);
    case 6: case 8: case 17: case 19:
      return MatchFloatValue(typeId, code, o, n, x);
    case 7: case 9: case 18: case 20:
      return MatchRealValue(typeId, code, o, n, x);
    default:
      return false;
  }
}
