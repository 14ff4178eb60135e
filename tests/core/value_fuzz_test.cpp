// Seeded random texts through the evaluator and the type-text reader: no
// input may crash, read out of bounds, or set a flag that was clear.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/encodings.h"
#include "core/real48_ext80.h"
#include "core/settings.h"
#include "core/typed_value.h"
#include "core/value_parser.h"
#include "core/value_types.h"

namespace {

std::string randomText(std::mt19937& rng, const std::vector<std::string>& pieces, int maxPieces) {
  std::string t;
  int n = static_cast<int>(rng() % maxPieces);
  for (int i = 0; i < n; ++i) {
    if (rng() % 16 == 0)
      t += static_cast<char>(rng() % 256);
    else
      t += pieces[rng() % pieces.size()];
  }
  return t;
}

TEST(Fuzz, ValueTextsNeverCrash) {
  const std::vector<std::string> pieces = {
      "0", "1", "7", "9", "ff", "a", "e", "h", ".", "-", "+", "*", "/", " mod ", " and ", " or ",
      " xor ", " not ", " shl ", " shr ", "(", ")", "$", "$id", "$id1$", "$id999$", "$id0$", "x",
      "&", "|", "!", "m", "l", "r", " ", "8000000000000000h", "ffffffffffffffff", "99999999999999999999",
      std::string(45, '9'), "0.5", "1e5"};
  std::mt19937 rng(20261213);
  for (int i = 0; i < 60000; ++i) {
    const TInputBase base = i % 7 == 0 ? TInputBase::Hexadecimal : TInputBase::Decimal;
    std::string text = randomText(rng, pieces, 24);
    TTypeFlags f{};
    for (int k = 1; k <= 12; ++k) f[k] = (rng() & 3) != 0;
    const TTypeFlags before = f;
    int slot = static_cast<int>(rng() % 520);
    try {
      ParseValue(text, slot, f, base);
    } catch (const EOverflow&) {
      // The documented loud failure of the 6-byte form.
      EXPECT_TRUE(before[7]) << text;
    }
    for (int k = 1; k <= 12; ++k) ASSERT_FALSE(f[k] && !before[k]) << "flag " << k << " set by \"" << text << '"';
    ASSERT_LE(SubResultCount, kMaxSubResults);
  }
}

TEST(Fuzz, TypeTextsNeverCrash) {
  LoadEncodings();
  std::vector<std::string> pieces = {"Pointer", " ", "+", ",", "-", "1", "99999999999", "0",
                                     "UNICODE", "ANSI", "OEM (DOS)", "chars", "x"};
  for (int id = 1; id <= 25; ++id) pieces.push_back(TypeNames[id]);
  std::mt19937 rng(7);
  for (int i = 0; i < 60000; ++i) {
    std::string text = randomText(rng, pieces, 12);
    TElemTypeInfo e;
    ParseTypeText(text, e, (i & 1) != 0);
    ASSERT_LE(e.PointerLevel, 6);
    ASSERT_LE(e.IDtype, 24);
    ASSERT_GE(e.Encoding, 1);
    ASSERT_LE(e.Encoding, EncodingCount);
    // What was read can be described again.
    if (e.IDtype != 0)
      TypeDescription(e.Offset, e.IDtype, e.Encoding, e.Size, 1, e.IsPointer, e.PointerLevel);
  }
}

// The integer form is exact: a sum, difference, product, quotient or rest of
// two numbers of the 8-byte range fits exactly when the true result lies in
// -2^63 .. 2^64 - 1, and then holds its 64 bits; nothing wraps.
TEST(Fuzz, IntegerResultsAreExactOrRefused) {
#ifndef __SIZEOF_INT128__
  GTEST_SKIP() << "the reference sums need 128-bit integers, which this build's compiler lacks";
#else
  using Wide = __int128;
  const Wide low = -(Wide{1} << 63), high = (Wide{1} << 64) - 1;
  std::mt19937_64 rng(20261215);
  auto number = [&]() -> Wide {
    switch (rng() % 4) {
      case 0: return static_cast<Wide>(rng() % 1000) - 500;
      case 1: return static_cast<Wide>(rng());                       // 0 .. 2^64 - 1
      case 2: return -static_cast<Wide>(rng() >> 1) - (rng() & 1);   // -2^63 .. 0
      default: return high - static_cast<Wide>(rng() % 4);
    }
  };
  auto text = [](Wide v, bool hex) {
    const bool negative = v < 0;
    const unsigned long long m = static_cast<unsigned long long>(negative ? -v : v);
    char b[40];
    std::snprintf(b, sizeof b, hex ? "%s%llXh" : "%s%llu", negative ? "-" : "", m);
    return std::string(b);
  };
  for (int i = 0; i < 20000; ++i) {
    const Wide a = number(), b = number();
    const char op = "+-*/"[rng() % 4];
    // A negative operand stands in brackets ("+" binds before "-": 0-5+3
    // is 0-(5+3)).
    const std::string left = a < 0 ? "(0" + text(a, i % 3 == 0) + ")" : text(a, i % 3 == 0);
    const std::string right = b < 0 ? "(0" + text(b, i % 2) + ")" : text(b, i % 2);
    const std::string expr = left + op + right;
    Wide want = 0;
    bool defined = true;
    switch (op) {
      case '+': want = a + b; break;
      case '-': want = a - b; break;
      case '*': {
        const Wide ua = a < 0 ? -a : a, ub = b < 0 ? -b : b;
        defined = ub == 0 || ua <= ((Wide{1} << 64) * 2) / ub;  // no 128-bit overflow in the reference
        if (defined) want = a * b;
        break;
      }
      case '/':
        defined = b != 0;
        if (defined) want = a / b;
        break;
    }
    if (!defined) continue;
    TTypeFlags f{};
    f[5] = true;
    ParseValue(expr, 1, f, TInputBase::Decimal);
    const bool fits = want >= low && want <= high;
    ASSERT_EQ(f[5], fits) << expr;
    if (fits) {
      ASSERT_EQ(static_cast<std::uint64_t>(ParsedInt[1]), static_cast<std::uint64_t>(want)) << expr;
      ASSERT_EQ(ParsedIntAbove[1], want > INT64_MAX) << expr;
    }
  }
#endif
}

// An 8-byte value written in decimal or in marked hexadecimal reads back as
// itself in either base; its bare hexadecimal digits read so in the
// hexadecimal base, and decimal digits there are hexadecimal or, past 16,
// too large: never read in the other base.
TEST(Fuzz, EightByteValuesReadBackInEitherBase) {
  std::mt19937_64 rng(62);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = rng() >> (rng() % 64);
    const bool negative = (rng() & 1) && bits != 0 && bits <= (std::uint64_t{1} << 63);
    const std::uint64_t want = negative ? 0 - bits : bits;
    char dec[32], hex[32], bare[32];
    std::snprintf(dec, sizeof dec, "%s%llu", negative ? "-" : "", static_cast<unsigned long long>(bits));
    std::snprintf(hex, sizeof hex, "%s%llXh", negative ? "-" : "", static_cast<unsigned long long>(bits));
    std::snprintf(bare, sizeof bare, "%s%llX", negative ? "-" : "", static_cast<unsigned long long>(bits));
    for (TInputBase base : {TInputBase::Decimal, TInputBase::Hexadecimal})
      for (const char* t : {dec, hex}) {
        const bool hexBase = base == TInputBase::Hexadecimal;
        if (t == dec && hexBase) {
          if (std::string(dec).size() - (negative ? 1 : 0) > 16) { ASSERT_FALSE(ReadTypedValue(t, 5, base)) << t; }
          continue;
        }
        ASSERT_TRUE(ReadTypedValue(t, 5, base)) << t << (hexBase ? " hexadecimal" : "");
        ASSERT_EQ(static_cast<std::uint64_t>(ParsedInt[1]), want) << t;
      }
    ASSERT_TRUE(ReadTypedValue(bare, 5, TInputBase::Hexadecimal)) << bare;
    ASSERT_EQ(static_cast<std::uint64_t>(ParsedInt[1]), want) << bare;
  }
}

}  // namespace
