/*
 * Writes the results of a pass to up to five parallel files, in which records at the same position
 * belong to the same result. SetResultFileNames chooses the names, OpenResultStreams opens or
 * deletes the next step's files and copies the configuration, and store or storeRun then filter
 * results by address order and append them to the writers. Both ways of storing share
 * LastStoredAddr, LastStoredNum, FoundCount and g_nothingStored, so they can be mixed within a
 * pass. Grid rows collect in the result writer until ShowStoredRows hands them on, and
 * CloseResultStreams finishes the writers and ends the readers.
 */
#include "scan/result_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/io_error.h"
#include "core/search_patterns.h"
#include "core/settings.h"
#include "platform/file_util.h"
#include "scan/scan_ui.h"
#include "scan/search_state.h"

TResultFileNames CurrentStepFiles;
TResultFileNames NextStepFiles;

std::unique_ptr<TWriteBuffer> AdrStream, ValStream, TypStream, NumStream, OffStream;
std::unique_ptr<TReadBuffer> AdrReader, TypReader, NumReader, OffReader, SpareReader;

namespace {

// Nothing stored yet in this pass: the first result is always taken, also at
// address 0 (the first byte of a file target).
bool g_nothingStored = true;

// A file that is already gone counts as success; another failure of unlink is raised, so a stale
// file cannot stay behind unnoticed.
void deleteIfPresent(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw EInOutError(EInOutError::FromErrno(errno));
}

}  // namespace

// OpenResultStreams sets the flag again but leaves FoundCount as it is, and FoundCount also
// numbers the grid rows, so a fresh count needs this call.
void ResetStoredResults() {
  LastStoredAddr = 0;
  LastStoredNum = 0;
  FoundCount = 0;
  g_nothingStored = true;
}

// Step 10 gives "0A", 255 gives "FF" and 256 gives "100". The largest step, 65535, gives four
// digits, which fit the buffer with their terminator.
std::string StepSuffix(std::uint16_t Step) {
  char buf[8];
  std::snprintf(buf, sizeof buf, Step < 256 ? "%02X" : "%03X", static_cast<unsigned>(Step));
  return buf;
}

std::string ResultFileName(char letter, std::uint16_t step) {
  return std::string("memtemp.") + letter + StepSuffix(step);
}

// The order must match the members of TResultFileNames, since the aggregate is filled by position
// and swapped letters would still compile.
static TResultFileNames namesOf(std::uint16_t step) {
  return {ResultFileName('a', step), ResultFileName('v', step), ResultFileName('t', step),
          ResultFileName('n', step), ResultFileName('o', step), ResultFileName('l', step)};
}

void SetResultFileNames(std::uint16_t Step, std::uint16_t NextStep) {
  CurrentStepFiles = namesOf(Step);
  NextStepFiles = namesOf(NextStep);
}

// Adds the slash only when it is missing, so "/tmp/w" and "/tmp/w/" give the same path. An empty
// folder gives the bare name, which the system resolves against the current directory.
std::string WorkPath(const std::string& name) {
  std::string dir = Settings.WorkDir.str();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name;
}

void CreateResultBuffers(bool withThreads) {
  AdrStream = std::make_unique<TWriteBuffer>(withThreads);
  ValStream = std::make_unique<TWriteBuffer>(withThreads);
  TypStream = std::make_unique<TWriteBuffer>(withThreads);
  NumStream = std::make_unique<TWriteBuffer>(withThreads);
  OffStream = std::make_unique<TWriteBuffer>(withThreads);
  for (auto* r : {&AdrReader, &TypReader, &NumReader, &OffReader, &SpareReader})
    *r = std::make_unique<TReadBuffer>();
}

void FreeResultBuffers() {
  for (auto* w : {&AdrStream, &ValStream, &TypStream, &NumStream, &OffStream}) w->reset();
  for (auto* r : {&AdrReader, &TypReader, &NumReader, &OffReader, &SpareReader}) r->reset();
}

void OpenResultStreams(bool WithTypeHeader) {
  // AdrStream stands for all ten buffers here, as CreateResultBuffers makes them together and
  // FreeResultBuffers frees them together.
  if (!AdrStream) CreateResultBuffers();
  g_nothingStored = true;
  // Must come before the first store. The copy is taken from the same flags that choose the files
  // below, so the writer and the open streams agree for the whole pass.
  CurrentResultWriter().begin(TResultWriterConfig::FromState());
  const TResultFileNames& next = NextStepFiles;

  AdrStream->Start(WorkPath(next.Adr), AddressRecordSize);

  if (KeepOffsets) {
    switch (OffsetWidth) {
      case 0:
        // Width 0 gets no header and store appends no chain records for it, so the file is created
        // but stays empty.
        OffStream->Start(WorkPath(next.Off), 2);
        break;
      case 2:
        OffStream->Start(WorkPath(next.Off), 2);
        OffStream->Write2B(OffsetLevels);
        OffStream->Write2B(OffsetWidth);
        break;
      case 4:
        OffStream->Start(WorkPath(next.Off), 4);
        // The stream's record size is 4 here, so both fields go out as one record. Width 4 with 3
        // levels gives 0x00040003, stored as the bytes 03 00 04 00: levels first, then width, the
        // same order as the two writes for width 2.
        OffStream->Write4B(std::uint32_t(OffsetWidth) * 65536u + OffsetLevels);
        break;
      default:
        throw std::logic_error("pointer-chain width must be 0, 2 or 4");
    }
  } else {
    OffStream->Start({}, 0);
    // A leftover of the same step number would otherwise be taken for part of the new step, as
    // TResultSet::open picks up the optional kinds it finds.
    deleteIfPresent(WorkPath(next.Off));
  }

  if (KeepTypes) {
    TypStream->Start(WorkPath(next.Typ), 2);
    // The count fills exactly one 2-byte record, so result i, counted from 0, starts at byte 2 + 2
    // * i.
    if (WithTypeHeader) TypStream->Write2B(SearchPatternTable.PatternTextChars);
  } else {
    TypStream->Start({}, 0);
    deleteIfPresent(WorkPath(next.Typ));
  }

  // With a width of 0 the stream stays closed, and WriteVal then stores nothing even while
  // KeepValues is set.
  if (KeepValues && ValueWidth > 0) {
    ValStream->Start(WorkPath(next.Val), ValueWidth);
  } else {
    ValStream->Start({}, 0);
    deleteIfPresent(WorkPath(next.Val));
  }

  if (KeepNumbers) {
    NumStream->Start(WorkPath(next.Num), 4);
  } else {
    NumStream->Start({}, 0);
    deleteIfPresent(WorkPath(next.Num));
    deleteIfPresent(WorkPath(next.Lst));
  }
}

// Buffers that do not exist are skipped. With All false the type and spare readers are left as
// they are.
void CloseResultStreams(bool All) {
  ShowStoredRows();
  // Every stream is finished even when one fails; the first error is raised.
  std::exception_ptr first;
  auto guarded = [&first](auto&& f) {
    try {
      f();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  for (auto* w : {&AdrStream, &ValStream, &TypStream, &NumStream, &OffStream})
    if (*w) guarded([w] { (*w)->Finish(); });
  for (auto* r : {&AdrReader, &NumReader, &OffReader})
    if (*r) guarded([r] { (*r)->Finish(true); });
  if (All)
    for (auto* r : {&TypReader, &SpareReader})
      if (*r) guarded([r] { (*r)->Finish(true); });
  if (first) std::rethrow_exception(first);
}

TResultWriterConfig TResultWriterConfig::FromState() {
  TResultWriterConfig c;
  // The leading :: picks the global flag; the plain name would mean this struct's own member.
  c.KeepNumbers = ::KeepNumbers;
  c.KeepValues = ::KeepValues;
  c.KeepTypes = ::KeepTypes;
  c.KeepOffsets = ::KeepOffsets;
  // Only a first pass that keeps chains takes value and type from the PointerPass globals; other
  // passes use what the result itself carries.
  c.PointerFirstPass = FirstPass && ::KeepOffsets;
  c.StructureRows = Settings.SearchMode == 7 || (Settings.SearchMode == 3 && !StructureSequence.empty() &&
                                                  Settings.Value1Text.str() == StructureSequence);
  c.OffsetLevels = ::OffsetLevels;
  c.OffsetWidth = ::OffsetWidth;
  c.RowsShown = Settings.ResultsShown;
  c.PointerType = PointerPassType;
  c.PointerEncoding = PointerPassEncoding;
  c.PointerSize = PointerPassSize;
  return c;
}

// Rows of an earlier pass that nobody took are dropped, so they cannot turn up among the new ones.
void TResultWriter::begin(const TResultWriterConfig& config) {
  m_config = config;
  m_rows.clear();
}

// Swapping leaves m_rows empty, so a row is handed out only once.
std::vector<ResultGridRow> TResultWriter::takeRows() {
  std::vector<ResultGridRow> out;
  out.swap(m_rows);
  return out;
}

// Filters first and writes afterwards: a dropped result must leave the files, the count and the
// ordering state untouched, or records at the same position would no longer belong together.
void TResultWriter::store(std::uint64_t Addr, const void* ValuePtr, std::uint8_t IDtype, std::uint64_t Size,
                          std::uint32_t Num, const std::string& Name, std::uint16_t Level, const tOffset* Offsets,
                          std::uint8_t Encoding) {
  const TResultWriterConfig& c = m_config;
  // The i386 build stores every address it is given.
  if constexpr (kBuild64) {
    // Without numbers the whole pass is one run. With them a change of Num starts a new run, whose
    // first address may be lower than the last one stored.
    bool sameRun = !c.KeepNumbers || Num == LastStoredNum;
    if (sameRun && !g_nothingStored) {
      // After 0x1000, another 0x1000 is dropped in a plain pass but stored when chains are kept,
      // since different chains may lead to one address; 0x0FFF is dropped in both.
      bool drop = c.KeepOffsets ? Addr < LastStoredAddr : Addr <= LastStoredAddr;
      if (drop) return;
    }
  }
  if (c.KeepNumbers) {
    NumStream->Write4B(Num);
    LastStoredNum = Num;
  }
  g_nothingStored = false;
  ++FoundCount;
  AdrStream->WriteAdr(Addr);
  LastStoredAddr = Addr;

  const bool pointerFirstPass = c.PointerFirstPass;
  if (c.KeepOffsets) {
    if (c.OffsetWidth == 4) {
      OffStream->Write4B(Level);
      // A record has 1 + OffsetLevels fields, filled with zeros when Offsets is null: 3 levels of
      // width 4 take 16 bytes. A shorter record would shift the ones after it.
      for (std::uint16_t k = 0; k < c.OffsetLevels; ++k)
        OffStream->Write4B(static_cast<std::uint32_t>(Offsets ? (*Offsets)[k] : 0));
    } else if (c.OffsetWidth == 2) {
      OffStream->Write2B(Level);
      for (std::uint16_t k = 0; k < c.OffsetLevels; ++k)
        OffStream->Write2B(static_cast<std::uint16_t>(Offsets ? (*Offsets)[k] : 0));
    }
  }
  // WriteVal reads ValueSize bytes through the pointer, so the source chosen here must hold that
  // many.
  if (c.KeepValues) ValStream->WriteVal(pointerFirstPass ? PointerPassValue : ValuePtr);
  if (c.KeepTypes) {
    if (pointerFirstPass)
      TypStream->WriteTyp(c.PointerType, c.PointerEncoding);
    else
      TypStream->WriteTyp(IDtype, Encoding);
  }

  // FoundCount is already raised, so the first result becomes row 1.
  if (FoundCount <= c.RowsShown) addRow(FoundCount, Addr, IDtype, Size, Name, Level, Offsets, Encoding);
}

void TResultWriter::addRow(std::uint32_t Row, std::uint64_t Addr, std::uint8_t IDtype, std::uint64_t Size,
                           const std::string& Name, std::uint16_t Level, const tOffset* Offsets,
                           std::uint8_t Encoding) {
  const TResultWriterConfig& c = m_config;
  const bool pointerFirstPass = c.PointerFirstPass;
  ResultGridRow& row = m_rows.emplace_back();
  row.Row = Row;
  row.ShowName = c.KeepNumbers;
  if (c.KeepNumbers) row.Name = Name;
  row.Addr = Addr;
  if (c.KeepOffsets) {
    row.Form = ResultGridRow::TypeForm::Pointer;
    row.IDtype = pointerFirstPass ? c.PointerType : IDtype;
    row.Encoding = pointerFirstPass ? c.PointerEncoding : Encoding;
    row.Size = pointerFirstPass ? c.PointerSize : Size;
    row.Level = Level;
    if (Offsets) row.Offsets = *Offsets;
  } else {
    row.Form = c.StructureRows ? ResultGridRow::TypeForm::Structure : ResultGridRow::TypeForm::Plain;
    row.IDtype = IDtype;
    row.Encoding = Encoding;
    row.Size = Size;
  }
}

// Copies the kept results of a run into the per-file staging arrays and
// moves the ordering state and the count on; returns how many were kept.
// ValueBytes is the value record's size when it is one of the fixed ones,
// else 0 (the size is read from the value writer).
template <std::uint32_t ValueBytes>
std::size_t TResultWriter::stageRun(const TFoundResult* run, std::size_t count, std::uint32_t Num,
                                    const std::string& Name) {
  const TResultWriterConfig& c = m_config;
  const bool values = c.KeepValues && ValStream->OpenIt();
  // A nonzero ValueBytes is a compile-time constant, which lets the compiler turn the memcpy below
  // into a plain move.
  const std::uint32_t valueBytes = ValueBytes ? ValueBytes : (values ? ValStream->ValueSize() : 0);
  const void* pointerValue = c.PointerFirstPass ? static_cast<const void*>(PointerPassValue) : nullptr;
  UIntPtr* adr = m_runAdr.data();
  std::uint8_t* val = m_runVal.data();
  std::uint8_t* typ = m_runTyp.data();
  // The ordering state lives in locals during the loop and is written back once at the end, if
  // something was kept.
  bool sameRun = !c.KeepNumbers || Num == LastStoredNum;
  bool nothingStored = g_nothingStored;
  std::uint64_t last = LastStoredAddr;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const TFoundResult& r = run[i];
    if constexpr (kBuild64) {
      // The same test as in store; the two must change together, or a run would give other files
      // than single stores.
      if (sameRun && !nothingStored && (c.KeepOffsets ? r.Addr < last : r.Addr <= last)) continue;
    }
    // The first kept result makes Num the current number, so the rest of the run is checked
    // against it.
    sameRun = true;
    nothingStored = false;
    last = r.Addr;
    // The index is kept, not i, so drops leave no gaps: if results 0 and 2 of three are kept, they
    // land at positions 0 and 1.
    adr[kept] = static_cast<UIntPtr>(r.Addr);
    if (values) std::memcpy(val + kept * valueBytes, pointerValue ? pointerValue : r.Value, valueBytes);
    if (c.KeepTypes) {
      typ[2 * kept] = c.PointerFirstPass ? c.PointerType : r.IDtype;
      typ[2 * kept + 1] = c.PointerFirstPass ? c.PointerEncoding : r.Encoding;
    }
    ++kept;
    // FoundCount moves on only after the loop, so the row is reckoned from both: with 10 stored
    // before and RowsShown at 12, the first two kept become rows 11 and 12 and the rest get none.
    const auto row = static_cast<std::uint32_t>(FoundCount + kept);
    if (row <= c.RowsShown) addRow(row, r.Addr, r.IDtype, r.Size, Name, r.Level, r.Offsets, r.Encoding);
  }
  if (kept > 0) {
    g_nothingStored = false;
    LastStoredAddr = last;
    if (c.KeepNumbers) LastStoredNum = Num;
    FoundCount += static_cast<std::uint32_t>(kept);
  }
  return kept;
}

void TResultWriter::storeRun(const TFoundResult* run, std::size_t count, std::uint32_t Num,
                             const std::string& Name) {
  const TResultWriterConfig& c = m_config;
  // Width 0 has no chain records, so it can take the staged path below.
  if (c.KeepOffsets && (c.OffsetWidth == 2 || c.OffsetWidth == 4)) {
    // Chain records interleave a level and its offsets per result.
    for (std::size_t i = 0; i < count; ++i)
      store(run[i].Addr, run[i].Value, run[i].IDtype, run[i].Size, Num, Name, run[i].Level, run[i].Offsets,
            run[i].Encoding);
    return;
  }
  if (count == 0) return;
  // The staging arrays only grow and are reused by later runs. stageRun writes through raw
  // pointers and relies on room for count results, as none may be dropped.
  if (m_runAdr.size() < count) m_runAdr.resize(count);
  const std::uint32_t valueBytes = c.KeepValues && ValStream->OpenIt() ? ValStream->ValueSize() : 0;
  if (m_runVal.size() < count * valueBytes) m_runVal.resize(count * valueBytes);
  if (c.KeepTypes && m_runTyp.size() < count * 2) m_runTyp.resize(count * 2);
  std::size_t kept;
  switch (valueBytes) {
    case 1: kept = stageRun<1>(run, count, Num, Name); break;
    case 2: kept = stageRun<2>(run, count, Num, Name); break;
    case 4: kept = stageRun<4>(run, count, Num, Name); break;
    case 8: kept = stageRun<8>(run, count, Num, Name); break;
    default: kept = stageRun<0>(run, count, Num, Name); break;
  }
  if (kept == 0) return;
  if (c.KeepNumbers) {
    if (m_runNum.size() < kept) m_runNum.resize(kept);
    // Filled after staging, when the number of kept results is known; the whole run shares one
    // number.
    std::fill_n(m_runNum.begin(), kept, Num);
    NumStream->WriteRecords(m_runNum.data(), kept);
  }
  AdrStream->WriteRecords(m_runAdr.data(), kept);
  if (valueBytes != 0) ValStream->WriteRecords(m_runVal.data(), kept);
  if (c.KeepTypes) TypStream->WriteRecords(m_runTyp.data(), kept);
}

TResultWriter& CurrentResultWriter() {
  static TResultWriter writer;
  return writer;
}

void ShowStoredRows() {
  for (const ResultGridRow& row : CurrentResultWriter().takeRows()) CurrentScanUi().setGridRow(row);
}

void StoreFoundAddress(std::uint64_t Addr, const void* ValuePtr, std::uint8_t IDtype, std::uint64_t Size,
                       std::uint32_t Num, const std::string& Name, std::uint16_t Level,
                       const tOffset* Offsets, std::uint8_t Encoding) {
  CurrentResultWriter().store(Addr, ValuePtr, IDtype, Size, Num, Name, Level, Offsets, Encoding);
}

void DeleteTempFiles(int Which) {
  std::string dir = WorkPath("");
  // Without a work folder nothing is swept, so the current directory is left alone.
  if (dir.empty()) return;
  auto sweep = [&dir](const std::string& prefix) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    // The error_code forms end the sweep at an error instead of throwing.
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      // Only the user's own files: a link or another's file is left alone.
      if (plat::IsOwnRegularFile(it->path().string())) ::unlink(it->path().c_str());
    }
  };
  if (Which == 0 || Which == 1) sweep("memtemp.");
  if (Which == 0 || Which == 2) sweep("idtemp.");
}
