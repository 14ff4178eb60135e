#pragma once
// A step's results read back by row, for a result grid that shows millions
// of them: rows are fetched on demand, a chunk of rows at a time from each of
// the step's files, and nothing is formatted here. Qt-free; GUI thread (one
// reader at a time).
//
// Row i lies at the same place in every file of the step (fixed-size records
// after each file's header), so a chunk's position in each file is found by
// arithmetic: chunk c starts at header + c * kRowsPerChunk * record size.
#include <cstdint>
#include <string>
#include <vector>

#include "core/value_types.h"

struct TResultRow {
  std::uint64_t Addr = 0;
  std::uint32_t Num = 0;           // module or file number (0 without the n file)
  std::uint8_t IDtype = 0;         // 0 without the t file
  std::uint8_t Encoding = 0;
  std::uint16_t ValueSize = 0;     // bytes of Value (0 without the v file)
  std::uint8_t Value[16] = {};
  std::uint16_t Level = 0;         // pointer chains: the chain's level
  tOffset Offsets = {};
};

// One file of a step: fixed-size records after a header, read a chunk of
// rows at a time (every reader of a step's rows shares this).
struct TRecordFile {
  static constexpr std::uint32_t kRowsPerChunk = 4096;
  int fd = -1;
  std::uint64_t header = 0;   // bytes before the first record
  std::uint32_t record = 0;   // bytes per record
  std::uint64_t chunk = UINT64_MAX;
  std::vector<std::uint8_t> bytes;  // the records of that chunk

  // Record i of a file of rows records; false when its chunk cannot be read.
  bool records(std::uint64_t i, std::uint64_t rows, const std::uint8_t*& at);
};

enum class ResultSetError : std::uint8_t {
  None,
  NoAddressFile,  // the step has no results
  Unreadable,     // a file could not be opened or read
  Inconsistent,   // a file's records do not match the address file
};

class TResultSet {
 public:
  static constexpr std::uint32_t kRowsPerChunk = TRecordFile::kRowsPerChunk;

  TResultSet() = default;
  ~TResultSet() { close(); }
  TResultSet(const TResultSet&) = delete;
  TResultSet& operator=(const TResultSet&) = delete;

  // Opens the files of step in folder; valueWidth: the values file's record
  // size (ValueWidth of the pass that wrote the step).
  ResultSetError open(const std::string& folder, std::uint16_t step, std::uint16_t valueWidth);
  void close();

  std::uint64_t rowCount() const { return m_rows; }
  // Character count of the searched text (the types file's header).
  std::uint16_t textChars() const { return m_textChars; }
  bool hasNumbers() const { return m_num.fd >= 0; }
  bool hasValues() const { return m_val.fd >= 0; }
  bool hasTypes() const { return m_typ.fd >= 0; }
  bool hasChains() const { return m_off.fd >= 0 && m_off.record > 0; }

  // Row i (0-based); false beyond the end or when its chunk cannot be read.
  bool row(std::uint64_t i, TResultRow& out);

 private:
  using File = TRecordFile;
  ResultSetError openFile(File& f, const std::string& path, bool required);
  bool records(File& f, std::uint64_t i, const std::uint8_t*& at) { return f.records(i, m_rows, at); }

  File m_adr, m_val, m_typ, m_num, m_off;
  std::uint64_t m_rows = 0;
  std::uint16_t m_textChars = 0;
  std::uint16_t m_levels = 0, m_width = 0;
};
