#include "unknown/stored/stored_sieve.h"


#include <cstring>
#include <string>

#include "core/target_access.h"
#include "core/fpu.h"
#include "core/search_patterns.h"
#include "core/settings.h"
#include "scan/pass_display.h"
#include "scan/result_files.h"
#include "scan/scan_pass.h"
#include "scan/search_state.h"
#include "unknown/stored/stored_compare.h"

void StoredValueTest::floatSetup() const { ResetFpu(); }

bool StoredValueTest::test(const SieveEntry& e, int, SieveMatch& m) const {
  const TSearchPatternTable& t = m_table;
  if (!e.Value || !e.Old) return false;
  for (std::uint64_t j = 1; j <= t.PatternCount; ++j) {
    const std::uint64_t size = t.PatternSize[j];
    // Only what was read for the entry is compared, never bytes left over.
    if (e.Avail < size) continue;
    bool hit;
    switch (m_code) {
      case kStoredChanged:
        hit = std::memcmp(e.Old, e.Value, size) != 0;
        break;
      case kStoredUnchanged:
        // The first pattern tried decides for the entry.
        if (std::memcmp(e.Old, e.Value, size) != 0) return false;
        hit = true;
        break;
      default:
        hit = MatchTypedValue(t.PatternType[j], m_code, e.Old, e.Value, t.RangeLow);
        break;
    }
    if (hit) {
      m.IDtype = t.PatternType[j];
      m.Encoding = t.PatternEncoding[j];
      m.Size = size;
      return true;
    }
  }
  return false;
}

bool StoredValueTest::storedWordTest(SieveWord& w, bool& differ) const {
  const TSearchPatternTable& t = m_table;
  differ = m_code == kStoredChanged;
  if (t.PatternCount != 1 || (m_code != kStoredChanged && m_code != kStoredUnchanged)) return false;
  const std::uint64_t size = t.PatternSize[1];
  if (size != 1 && size != 2 && size != 4 && size != 8) return false;
  w.Size = static_cast<std::uint32_t>(size);
  w.Value = 0;
  w.Match.IDtype = t.PatternType[1];
  w.Match.Encoding = t.PatternEncoding[1];
  w.Match.Size = size;
  return true;
}

void RunSieveUnknown(std::string_view Sign, std::string_view Op, std::string_view X, bool ByByte) {
  const int code = StoredConditionCode(Sign, Op, X);
  if (code < 0) return;
  ScanPass pass;
  if (!pass.Claimed()) return;
  TSearchPatternTable& t = SearchPatternTable;
  if (ByByte) BuildByteList();
  else if (code <= kStoredLess) BuildTypeList();
  else PrepareSearchValues(2, 0, X, "", false, TypedInputBase());  // X as the one bound of a range: the types it fits
  CountTextChars();

  if (t.MaxPatternSize == 0) return ReportNoTypes();
  if (ValueWidth < t.MaxPatternSize) return ReportStoredSizeTooSmall(ValueWidth);
  const std::uint16_t step = StepCount;
  std::uint64_t aSize = 0, vSize = 0;
  if (!RegularFileSize(WorkPath(ResultFileName('v', step)), vSize)) return ReportNoOldValues();
  // One value record per stored address (a missing address file is the
  // frame's to report).
  if (RegularFileSize(WorkPath(ResultFileName('a', step)), aSize) &&
      vSize != aSize / AddressRecordSize * ValueWidth)
    return ReportNoOldValues();

  const StoredValueTest test(static_cast<std::uint8_t>(code), t);
  // Round to nearest on this thread before the frame starts its workers,
  // which take this thread's float state with them.
  ResetFpu();
  RunSievePass(pass, test);
}
