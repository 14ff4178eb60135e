#pragma once
// Buffered writers and readers of the result files: flat files of fixed-size
// little-endian records with no header of their own.
//
// A writer collects records in a bank of BlockSize bytes and writes whole
// banks. With a writer thread it owns a ring of WriterBanks banks: the caller
// fills one while the thread writes the others in order, so a thread that
// is late for a while (a busy machine) does not hold the caller up at every
// bank. A failed write (in the thread or on the caller's side) is raised to
// the caller as EInOutError at a later hand-over or at Finish; no wait can
// hang after it, and no later bank is written, so the file holds a prefix of
// the records stored.
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "core/build_width.h"
#include "platform/auto_reset_event.h"

// Bytes per bank and per reader fill.
inline constexpr std::uint32_t BlockSize = 65536;

// Banks of a writer with a writer thread.
inline constexpr std::uint32_t WriterBanks = 8;

// Bytes of one address record: the program's own pointer width.
inline constexpr std::uint16_t AddressRecordSize = sizeof(UIntPtr);

// Number given to the next writer thread (1 at start, one per thread made).
extern std::atomic<std::uint16_t> WriterNumber;

class tMyWriteThread;

class TWriteBuffer {
 public:
  explicit TWriteBuffer(bool UseWT);
  ~TWriteBuffer();
  TWriteBuffer(const TWriteBuffer&) = delete;
  TWriteBuffer& operator=(const TWriteBuffer&) = delete;

  // Prepares a pass: OurSize is the record size; 0 leaves the stream closed
  // for this pass and creates or truncates no file.
  void Start(const std::string& Path, std::uint16_t OurSize);

  // AddressRecordSize bytes.
  void WriteAdr(std::uint64_t a) {
    if constexpr (kBuild64) {
      append(&a, 8);
    } else {
      const auto low = static_cast<std::uint32_t>(a);
      append(&low, 4);
    }
  }
  // ValueSize bytes; nothing when ValueSize is 0.
  void WriteVal(const void* a) {
    if (m_valueSize != 0) append(a, m_valueSize);
  }
  void WriteTyp(std::uint8_t i, std::uint8_t e) {
    const std::uint8_t rec[2] = {i, e};
    append(rec, 2);
  }
  void Write2B(std::uint16_t w) { append(&w, 2); }
  void Write4B(std::uint32_t a) { append(&a, 4); }
  void Write8B(std::int64_t a) { append(&a, 8); }
  // Count records of ValueSize bytes each, back to back at p: the same bytes
  // as count single writes, copied a bank's room at a time.
  void WriteRecords(const void* p, std::size_t count);

  // Writes what is left and closes the file; nothing when closed.
  void Finish();

  bool OpenIt() const { return m_openIt; }
  std::uint16_t ValueSize() const { return m_valueSize; }
  bool UseWriteThread() const { return m_thread != nullptr; }
  std::uint16_t EventNumber() const;

 private:
  // One record; only a full bank leaves the inline path.
  void append(const void* p, std::uint16_t s) {
    assert(s == m_valueSize);
    if (!m_openIt) return;
    // The usual record sizes as fixed copies: a call per record costs more
    // than the record.
    switch (s) {
      case 2: std::memcpy(m_buff, p, 2); break;
      case 4: std::memcpy(m_buff, p, 4); break;
      case 8: std::memcpy(m_buff, p, 8); break;
      default: std::memcpy(m_buff, p, s); break;
    }
    m_buff += s;
    if (++m_counter == m_finish) bankFull(s);
  }
  void bankFull(std::uint16_t s);
  // Waits until the thread holds at most `inFlight` banks.
  void waitForThread(std::uint32_t inFlight = 0);
  void abandonFile() noexcept;
  [[noreturn]] void fail(int err);

  int m_adrFile = -1;                          // AdrFile
  std::uint8_t* m_buff = nullptr;              // p_adr_buff
  std::uint32_t m_counter = 0;                 // p_adr_counter
  std::uint32_t m_finish = 0;                  // p_adr_finish
  std::unique_ptr<std::uint8_t[]> m_bank1;     // WriteBuff_Adr
  std::unique_ptr<std::uint8_t[]> m_banks;     // the ring of a writer thread
  std::uint16_t m_valueSize = 0;
  bool m_openIt = false;
  std::uint32_t m_bank = 0;                    // the ring's bank being filled
  std::uint64_t m_handed = 0;                  // banks handed to the thread
  std::unique_ptr<tMyWriteThread> m_thread;    // MyWriteThread
};

class TReadBuffer {
 public:
  TReadBuffer();
  ~TReadBuffer();
  TReadBuffer(const TReadBuffer&) = delete;
  TReadBuffer& operator=(const TReadBuffer&) = delete;

  // Opens the file for reading; false when it does not exist. OurSize >= 1.
  // Each fill reads BlockSize bytes rounded down to whole records of OurSize.
  // Records of other sizes may follow one another (a header read bytewise);
  // reading past the end raises "Read beyond end of file".
  bool Start(const std::string& Path, std::uint16_t OurSize);

  void ReadVal(void* a);                                       // ValueSize bytes
  void ReadAdr(std::uint64_t& a);                              // AddressRecordSize bytes
  void Read8B(std::int64_t& a);
  void Read4B(std::uint32_t& a);
  void Read4B_Mas(std::int32_t* OffsetMas1, std::uint8_t n);   // element n, counted from 1
  void Read2B_Mas(std::int32_t* OffsetMas1, std::uint8_t n);   // zero-extended
  void Read2B(std::uint16_t& a);
  void Read1B(std::uint8_t& a);

  // Closes the file; with EraseIt deletes it unless undo/redo keeps steps.
  void Finish(bool EraseIt);

  bool OpenIt() const { return m_openIt; }
  std::uint16_t ValueSize() const { return m_valueSize; }
  std::uint64_t Val_Len() const { return m_len; }
  // Number of whole records in the file.
  std::uint64_t Val_LenA() const { return m_lenA; }
  std::uint32_t Val_RealWriteMemBlock() const { return m_realBlock; }
  const std::string& Path() const { return m_path; }

 private:
  void take(void* dst, std::uint16_t s);
  void refill(std::uint16_t s);

  int m_file = -1;                             // ReadValFile
  const std::uint8_t* m_buff = nullptr;        // p_Read_Val_buff
  std::uint32_t m_avail = 0;                   // unread bytes of the current fill
  std::uint64_t m_len = 0;                     // Val_Len
  std::uint64_t m_lenA = 0;                    // Val_LenA
  std::uint64_t m_total = 0;                   // bytes of the file read so far
  std::uint32_t m_realBlock = 0;               // Val_RealWriteMemBlock
  std::unique_ptr<std::uint8_t[]> m_buffer;    // ReadBuff_Val
  std::uint16_t m_valueSize = 0;
  bool m_openIt = false;
  std::string m_path;
};
