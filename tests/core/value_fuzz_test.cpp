// Seeded random texts through the evaluator and the type-text reader: no
// input may crash, read out of bounds, or set a flag that was clear.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/encodings.h"
#include "core/real48_ext80.h"
#include "core/settings.h"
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
    Settings.HexadecimalEdit = static_cast<std::uint8_t>(i % 7 == 0);
    std::string text = randomText(rng, pieces, 24);
    TTypeFlags f{};
    for (int k = 1; k <= 12; ++k) f[k] = (rng() & 3) != 0;
    const TTypeFlags before = f;
    int slot = static_cast<int>(rng() % 520);
    try {
      ParseValue(text, slot, f);
    } catch (const EOverflow&) {
      // The documented loud failure of the 6-byte form.
      EXPECT_TRUE(before[7]) << text;
    }
    for (int k = 1; k <= 12; ++k) ASSERT_FALSE(f[k] && !before[k]) << "flag " << k << " set by \"" << text << '"';
    ASSERT_LE(SubResultCount, kMaxSubResults);
  }
  Settings.HexadecimalEdit = 0;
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

}  // namespace
