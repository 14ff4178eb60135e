#pragma once
// The result file set of a search: per step the files "memtemp." + letter +
// step suffix in the work folder, written by a pass through the five result
// writers and read back by the result grid, the sieves and the memory editor.
//
//   a  addresses          AddressRecordSize bytes per result
//   v  values             ValueWidth bytes per result
//   t  types              u16 text character count, then (type id, encoding)
//   n  module/file number u32 per result
//   o  pointer chains     empty, or u16 levels + u16 width, then per result
//                         (1 + levels) values of `width` bytes
//   l  step list          text (scan/step_lists.h)
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/value_types.h"
#include "scan/result_buffer.h"
#include "scan/scan_ui.h"

// "00" for 0, two upper-case hex digits for 1..255, at least three above.
std::string StepSuffix(std::uint16_t Step);

struct TResultFileNames {
  std::string Adr, Val, Typ, Num, Off, Lst;  // file names without folder
};
// The files of the step shown and read, and of the step a pass writes.
extern TResultFileNames CurrentStepFiles;
extern TResultFileNames NextStepFiles;
// "memtemp." + letter + StepSuffix(step).
std::string ResultFileName(char letter, std::uint16_t step);
void SetResultFileNames(std::uint16_t Step, std::uint16_t NextStep);
// Settings.WorkDir (with a trailing "/") + name.
std::string WorkPath(const std::string& name);

// The result writers of the next step and the readers of the shown step.
extern std::unique_ptr<TWriteBuffer> AdrStream, ValStream, TypStream, NumStream, OffStream;
extern std::unique_ptr<TReadBuffer> AdrReader, TypReader, NumReader, OffReader, SpareReader;
// Makes the ten buffer objects (the writers with writer threads by default);
// done once at start-up, and by OpenResultStreams when it was not.
void CreateResultBuffers(bool withThreads = kBuild64);
// Closes and frees them (shut-down): the writer threads end here.
void FreeResultBuffers();

// Opens the next step's files as the keep flags say, writes the headers of
// the chain and type files (the type header, the character count of the
// searched text, only WithTypeHeader; every caller passes true), and deletes
// the next step's files of kinds not kept.
void OpenResultStreams(bool WithTypeHeader = true);
// Finishes the five writers, then the address, number and chain readers with
// erasing. All also finishes the type reader and the spare reader (no caller
// needs that; every caller passes false).
void CloseResultStreams(bool All = false);

// The result writer of the pass: what it keeps and how, copied from the keep
// flags, the chain layout and the settings when the streams open (GUI thread),
// so that storing on a worker reads nothing else. The store itself runs on one
// thread at a time (the driver, or the worker whose turn it is).
struct TResultWriterConfig {
  bool KeepNumbers = false, KeepValues = false, KeepTypes = false, KeepOffsets = false;
  bool PointerFirstPass = false;  // every hit carries the pointed-to value
  bool StructureRows = false;     // rows show the structure form
  std::uint16_t OffsetLevels = 1, OffsetWidth = 0;
  std::uint32_t RowsShown = 0;    // grid rows 1..RowsShown are filled
  std::uint8_t PointerType = 0, PointerEncoding = 0;
  std::uint64_t PointerSize = 0;
  static TResultWriterConfig FromState();
};

// One result of a run handed to TResultWriter::storeRun.
struct TFoundResult {
  std::uint64_t Addr = 0;
  const void* Value = nullptr;
  std::uint64_t Size = 0;
  const tOffset* Offsets = nullptr;  // may be null outside pointer passes
  std::uint8_t IDtype = 0, Encoding = 0;
  std::uint16_t Level = 0;
};

class TResultWriter {
 public:
  void begin(const TResultWriterConfig& config);
  // Stores one result, or drops it when it breaks the ordering rule:
  // addresses rise strictly within a run of equal module numbers (a pass that
  // keeps pointer chains may repeat an address). Rows for the grid are kept
  // for the GUI thread (takeRows); the writer never calls a view.
  void store(std::uint64_t Addr, const void* ValuePtr, std::uint8_t IDtype, std::uint64_t Size, std::uint32_t Num,
             const std::string& Name, std::uint16_t Level, const tOffset* Offsets, std::uint8_t Encoding);
  // Stores count results of one module number and name in order: the same
  // files, rows and ordering rule as storing them one by one, but each file
  // gets the run's records in one copy.
  void storeRun(const TFoundResult* run, std::size_t count, std::uint32_t Num, const std::string& Name);
  // The grid rows stored since the last call (GUI thread, between stores).
  std::vector<ResultGridRow> takeRows();
  const TResultWriterConfig& config() const { return m_config; }

 private:
  void addRow(std::uint32_t Row, std::uint64_t Addr, std::uint8_t IDtype, std::uint64_t Size, const std::string& Name,
              std::uint16_t Level, const tOffset* Offsets, std::uint8_t Encoding);
  template <std::uint32_t ValueBytes>
  std::size_t stageRun(const TFoundResult* run, std::size_t count, std::uint32_t Num, const std::string& Name);

  TResultWriterConfig m_config;
  std::vector<ResultGridRow> m_rows;
  // A run's records per file, before their one copy into the writers.
  std::vector<UIntPtr> m_runAdr;
  std::vector<std::uint8_t> m_runVal, m_runTyp;
  std::vector<std::uint32_t> m_runNum;
};
// The writer that StoreFoundAddress stores into.
TResultWriter& CurrentResultWriter();
// Hands the rows stored so far to the result grid (GUI thread): after every
// block and when the streams close.
void ShowStoredRows();

// Stores one result through the current writer (TResultWriter::store).
// Offsets: the chain's offsets (may be null outside pointer passes).
void StoreFoundAddress(std::uint64_t Addr, const void* ValuePtr, std::uint8_t IDtype, std::uint64_t Size,
                       std::uint32_t Num, const std::string& Name, std::uint16_t Level,
                       const tOffset* Offsets, std::uint8_t Encoding);

// Deletes the temporary files of the work folder: 0 "memtemp.*" and then
// "idtemp.*", 1 only "memtemp.*", 2 only "idtemp.*". Raises nothing: a file
// that cannot be deleted stays.
void DeleteTempFiles(int Which = 0);
