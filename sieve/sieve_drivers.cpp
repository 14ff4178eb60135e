/*
 * Decides which entries of the current step survive a sieve, by equality, inequality or range.
 * Each driver claims a ScanPass, turns the typed text into the shared SearchPatternTable, builds
 * one test object and hands both to RunSievePass, which calls the test for the step's entries. The
 * tests read the table and HexWildcards while the pass runs, so both must be final before the test
 * is built and stay unchanged until the pass returns. Patterns are numbered from 1, and the one
 * that accepts an entry supplies the type, encoding and size it is kept with.
 */
#include "sieve/sieve_drivers.h"

#include <cstring>
#include <string>

#include "core/emulator_map.h"
#include "core/fpu.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_state.h"
#include "scan/block_scan.h"
#include "scan/hit_rings.h"
#include "scan/pass_display.h"
#include "scan/scan_pass.h"
#include "sieve/range_compare.h"
#include "sieve/sieve_pass.h"

std::uint8_t PointerResultType = 4;
std::uint8_t PointerResultEncoding = 1;
std::uint64_t PointerResultSize = 0;
std::uint8_t SearchKind = 0;

namespace {

const TSearchPatternTable& table() { return SearchPatternTable; }

// Avail counts only bytes really read. The pass puts zeros after them, so without this check a
// 4-byte search for 0 could match an entry of which just 2 bytes were read.
bool fits(const SieveEntry& e, std::uint64_t size) { return e.Value && e.Avail >= size; }

void matchOf(std::uint64_t j, SieveMatch& m) {
  const auto& t = table();
  m.IDtype = t.PatternType[j];
  m.Encoding = t.PatternEncoding[j];
  m.Size = t.PatternSize[j];
}

// Kinds 0, 1, 3, 9, 10, 11: the value equals a pattern (floats rounded when
// asked), hex bytes outside the wildcards, or a chain ends at the typed address.
class ExactTest : public SieveTest {
 public:
  ExactTest(bool pointerKind, bool emulator, std::uint8_t roundingType)
      : m_pointer(pointerKind), m_emulator(emulator), m_rounding(roundingType) {
    // One plain integer-width pattern (the common sieve): a word compare.
    const auto& t = table();
    const std::uint64_t size = t.PatternSize[1];
    const std::uint8_t round = t.PatternRound[1];
    // Other cases need the general test: wildcards need the mask, rounded floats must be rounded
    // first, several patterns need the loop, and pointer kinds may compare an address. A 3-byte
    // pattern also goes there, as no word has that size.
    if (!pointerKind && !HexWildcards && t.PatternCount == 1 && !(t.RoundingActive && round >= 6 && round <= 9) &&
        (size == 1 || size == 2 || size == 4 || size == 8)) {
      m_wordSize = static_cast<std::uint32_t>(size);
      // The upper bytes of m_word stay zero, as they do in the value test() loads, so one 64-bit
      // compare serves all four widths. On a little-endian machine the pattern bytes 34 12 give
      // 0x1234.
      std::memcpy(&m_word, t.PatternBytes[1], size);
      matchOf(1, m_wordMatch);
    }
  }
  tSieveKind kind() const override { return tSieveKind::Exact; }
  // Lets the pass offer a chain whose end address is known but whose bytes there cannot be read;
  // the address alone can still match.
  bool testsEndAddress() const override { return m_pointer; }
  void floatSetup() const override { SetRoundingMode(); }
  // Lets the pass compare words inline in windows without chains instead of calling test() for
  // each entry. False sends it back to test().
  bool wordTest(SieveWord& w) const override {
    if (m_wordSize == 0) return false;
    w.Size = m_wordSize;
    w.Value = m_word;
    w.Match = m_wordMatch;
    return true;
  }

  bool test(const SieveEntry& e, int worker, SieveMatch& m) const override {
    if (m_wordSize != 0) {
      if (!fits(e, m_wordSize)) return false;
      std::uint64_t v = 0;
      switch (m_wordSize) {
        case 1: std::memcpy(&v, e.Value, 1); break;
        case 2: std::memcpy(&v, e.Value, 2); break;
        case 4: std::memcpy(&v, e.Value, 4); break;
        default: std::memcpy(&v, e.Value, 8); break;
      }
      if (v != m_word) return false;
      m = m_wordMatch;
      return true;
    }
    const auto& t = table();
    // Compares the address the chain arrives at, not the bytes stored there. A pointer sieve over
    // entries without chains falls through to the byte compare below.
    if (m_pointer && e.Chain) {
      bool same;
      if (Target64Bit && !m_emulator) {
        same = e.ChainEnd == t.RangeLow.Int64;
      } else {
        // The pass follows emulator chains in host addresses, so the end is translated back before
        // it meets the typed address. The copy is needed because the translation writes to its
        // argument; an end that has no emulated address drops the entry.
        std::uint64_t p = e.ChainEnd;
        if (m_emulator && !PcToEmulAddress(p, false)) return false;
        same = p == t.RangeLow.Int32;
      }
      if (!same) return false;
      m.IDtype = PointerResultType;
      m.Encoding = PointerResultEncoding;
      m.Size = PointerResultSize;
      return true;
    }
    if (HexWildcards) {
      const std::uint64_t size = t.PatternSize[1];
      if (!fits(e, size)) return false;
      for (std::uint64_t i = 0; i < size; ++i)
        if (!t.PatternMask[1][i] && e.Value[i] != t.PatternBytes[1][i]) return false;
      matchOf(1, m);
      return true;
    }
    // The first pattern that matches names the type, so table order matters. One too wide for the
    // bytes read is skipped, since a narrower one may still fit.
    for (std::uint64_t j = 1; j <= t.PatternCount; ++j) {
      const std::uint64_t size = t.PatternSize[j];
      if (!fits(e, size)) continue;
      const std::uint8_t* v = e.Value;
      const std::uint8_t kind = t.PatternRound[j];
      if (t.RoundingActive && kind >= 6 && kind <= 9) {
        std::uint8_t* round = m_round[worker];
        const std::uint64_t w = TypeSize[kind];
        bool ok = true;
        // A pattern may hold several floats: 12 bytes of width 4 are rounded at offsets 0, 4 and
        // 8. One element that fails to round rules out this pattern only.
        for (std::uint64_t off = 0; ok && off + w <= size; off += w)
          ok = RoundScaledFloat(v + off, round + off, kind, t.DecimalMultiplier, m_rounding);
        if (!ok) continue;
        v = round;
      }
      if (std::memcmp(v, t.PatternBytes[j], size) == 0) {
        matchOf(j, m);
        return true;
      }
    }
    return false;
  }

 private:
  bool m_pointer, m_emulator;
  std::uint8_t m_rounding;
  std::uint32_t m_wordSize = 0;  // 0: the general test
  std::uint64_t m_word = 0;
  SieveMatch m_wordMatch;
  // One buffer per worker, because a single test object is shared by all threads. Worker numbers
  // start at 1, hence the extra row; the driver thread uses row 1 for its own windows, while the
  // workers are idle.
  mutable std::uint8_t m_round[kMaxScanWorkers + 1][kPatternBytes] = {};
};

// Kept with the first pattern the value differs from.
class NotEqualTest : public SieveTest {
 public:
  tSieveKind kind() const override { return tSieveKind::NotEqual; }
  void floatSetup() const override { ResetFpu(); }
  bool test(const SieveEntry& e, int, SieveMatch& m) const override {
    const auto& t = table();
    // Equality with one pattern does not drop the entry, as a later one may still differ. It goes
    // only when every pattern that fits is equal, or none fits.
    for (std::uint64_t j = 1; j <= t.PatternCount; ++j) {
      const std::uint64_t size = t.PatternSize[j];
      if (!fits(e, size)) continue;  // a value that cannot be read differs from nothing
      if (std::memcmp(e.Value, t.PatternBytes[j], size) != 0) {
        matchOf(j, m);
        return true;
      }
    }
    return false;
  }
};

class RangeTest : public SieveTest {
 public:
  explicit RangeTest(tRangeCondition state) : m_state(state) {}
  tSieveKind kind() const override { return tSieveKind::Range; }
  void floatSetup() const override { ResetFpu(); }
  bool test(const SieveEntry& e, int, SieveMatch& m) const override {
    const auto& t = table();
    for (std::uint64_t j = 1; j <= t.PatternCount; ++j) {
      const std::uint8_t id = t.PatternType[j];
      // The 3-byte forms read 3 bytes; every other type its own size.
      if (!fits(e, t.PatternSize[j])) continue;
      // With several types in the table, the first under which these bytes pass the condition
      // becomes the entry's type.
      if (RangePasses(e.Value, id, m_state, t)) {
        matchOf(j, m);
        return true;
      }
    }
    return false;
  }

 private:
  tRangeCondition m_state;
};

void invalid(int text) { ReportInvalidValue(LanText(text)); }

}  // namespace

void RunSieveExact(std::uint8_t Kind, std::string_view ValueText) {
  ScanPass pass;
  if (!pass.Claimed()) return;
  auto& t = SearchPatternTable;
  SearchKind = Kind;
  // This is a global that an earlier search may have left set, and ExactTest reads it both when
  // built and for each entry.
  HexWildcards = false;
  std::string text(ValueText);
  if (Kind == 3) {
    std::string clean;
    const THexText hex = PrepareHexText(text, clean);
    if (hex == THexText::AllWildcards) return ReportInvalidValue(LanText(24), "Value", ValueText);
    HexWildcards = hex == THexText::Wildcards;
    text = clean;
  }
  const bool pointer = Kind == 9 || Kind == 10 || Kind == 11;
  if (pointer) {
    // Parses a dummy 1 only to learn the type, encoding and size for kept chain entries. They must
    // be saved before the next call refills the table with the typed address.
    PrepareSearchValues(0, 0, "1", "", true, TInputBase::Decimal);
    if (t.PatternCount == 0) return ReportNoValueType(LanText(24));
    PointerResultType = t.PatternType[1];
    PointerResultEncoding = t.PatternEncoding[1];
    PointerResultSize = t.PatternSize[1];
  }
  // Kind 10 is sieved as kind 9: only the one typed address counts.
  PrepareSearchValues(Kind == 10 ? 9 : Kind, 0, text, "", true, TypedInputBase());
  if (t.PatternCount == 0) return ReportInvalidValue(LanText(24), pointer ? "Pointer" : "Value", ValueText);
  CountTextChars();
  // Built only now because the constructor copies pattern 1 out of the table. It can live on the
  // stack, as RunSievePass returns after the workers are done with it.
  const ExactTest test(pointer, pass.Settings().AddressRange == 2, pass.Settings().RoundingType);
  RunSievePass(pass, test);
}

void RunSieveExactInv(std::uint8_t Kind, std::string_view ValueText) {
  ScanPass pass;
  if (!pass.Claimed()) return;
  SearchKind = Kind;
  HexWildcards = false;
  PrepareSearchValues(Kind, 0, ValueText, "", false, TypedInputBase());
  if (SearchPatternTable.PatternCount == 0) return ReportInvalidValue(LanText(24), "Value", ValueText);
  CountTextChars();
  const NotEqualTest test;
  RunSievePass(pass, test);
}

void RunSieveRange(std::string_view Sign1, std::string_view Sign2, std::string_view Value1, std::string_view Value2) {
  ScanPass pass;
  if (!pass.Claimed()) return;
  HexWildcards = false;
  tRangeCondition state = 0;
  RangeBounds uses = RangeBounds::Value1;
  const bool two = !Sign2.empty() && !Value2.empty();
  if (!ChooseRangeCondition(Sign1, Sign2, two, state, uses)) return invalid(24);
  // The bound a collapsed range does not use is not parsed at all.
  if (uses == RangeBounds::Both)
    PrepareSearchValues(2, 0, Value1, Value2, false, TypedInputBase());
  else
    PrepareSearchValues(2, 0, uses == RangeBounds::Value2 ? Value2 : Value1, "", false, TypedInputBase());
  if (SearchPatternTable.PatternCount == 0)
    return ReportInvalidValue(LanText(24), "Value", uses == RangeBounds::Value2 ? Value2 : Value1);
  // Needs the parsed values, and must come before RangeTest takes its own copy of the condition.
  SignedBelowZero(SearchPatternTable, state);
  CountTextChars();
  const RangeTest test(state);
  RunSievePass(pass, test);
}
