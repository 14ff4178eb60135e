#pragma once
// The further pass of an unknown-value search over a stored result list:
// every result's value now against the value stored for it by the current
// step N, by the condition code (unknown/stored/stored_compare.h); the kept
// results, with their values now, become step N+1. It runs in the frame of
// the sieves (sieve/sieve_pass.h): windows around the stored addresses, the
// workers of sparse windows, module-relative addresses and pointer chains.
//
// Refusals change no file and no step: no type to compare (ReportNoTypes),
// stored values narrower than the widest type (ReportStoredSizeTooSmall,
// also for a step without values), and a value file that is missing or does
// not hold one record per address (ReportNoOldValues). Step files that
// cannot serve a pass otherwise (damaged chain or number files) raise
// EInOutError before anything changes. GUI thread.
#include <cstdint>
#include <string_view>

#include "core/search_patterns.h"
#include "sieve/sieve_pass.h"

// Sign: "<>", "=", ">" or "<"; Op: "+", "-" or "~" (counted only with an
// operand); X: the operand text, empty for none; ByByte: one 1-byte pattern,
// compared raw.
void RunSieveUnknown(std::string_view Sign, std::string_view Op, std::string_view X, bool ByByte);

// The test of one entry under a condition code over the pattern table as it
// stands, with the operand forms of x (exposed for tests). A pattern is
// tried only when its bytes were read for the entry. Codes 0 and 1 compare
// raw bytes: 0 keeps the entry with the first pattern whose bytes differ, 1
// lets the first pattern tried decide alone. The typed codes keep it with
// the first pattern type that matches.
class StoredValueTest : public SieveTest {
 public:
  StoredValueTest(std::uint8_t code, const TSearchPatternTable& table) : m_code(code), m_table(table) {}
  tSieveKind kind() const override { return tSieveKind::StoredValue; }
  bool test(const SieveEntry& e, int worker, SieveMatch& m) const override;
  void floatSetup() const override;
  bool readsStoredValues() const override { return true; }
  bool emptyChainsArePointers() const override { return true; }
  // Codes 0 and 1 over one pattern of 1, 2, 4 or 8 bytes.
  bool storedWordTest(SieveWord& w, bool& differ) const override;

 private:
  std::uint8_t m_code;
  const TSearchPatternTable& m_table;
};
