#include "scan/result_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "core/io_error.h"
#include "core/ports.h"
#include "core/settings.h"
#include "platform/file_util.h"
#include "scan/scan_testing.h"

std::atomic<std::uint16_t> WriterNumber{1};

namespace {

// The tests' full work folder: bytes all writers may still write (0: no limit).
std::atomic<std::uint64_t> g_failAfter{0};
std::atomic<std::uint64_t> g_written{0};

// Writes all n bytes; 0 or the errno of the failure.
int writeAll(int fd, const std::uint8_t* p, std::size_t n) {
  if (const std::uint64_t limit = g_failAfter.load(std::memory_order_relaxed)) {
    if (g_written.fetch_add(n, std::memory_order_relaxed) + n > limit) return ENOSPC;
  }
  while (n > 0) {
    ssize_t done = ::write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return ENOSPC;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return 0;
}

// Reads exactly n bytes; 0, the errno of the failure, or -1 at an early end.
int readAll(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t done = ::read(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return -1;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return 0;
}

[[noreturn]] void raiseErrno(int err) { throw EInOutError(EInOutError::FromErrno(err)); }

}  // namespace

// The writer thread: waits for banks, writes them in the order handed over,
// counts each written. A failed write is kept for the owner and still
// counted, so the owner never waits for ever.
class tMyWriteThread {
 public:
  explicit tMyWriteThread(std::uint16_t number) : eventnum(number), m_thread([this] { Execute(); }) {}
  ~tMyWriteThread() {
    m_quit.store(true);
    StartW1.set();
    m_thread.join();
  }

  // Bank number `seq` (counted from 0 over the writer's life).
  void handOver(std::uint64_t seq, int file, const std::uint8_t* bank, std::uint32_t size) {
    Job& j = m_jobs[seq % WriterBanks];
    j.file = file;
    j.bank = bank;
    j.size = size;
    m_handed.store(seq + 1, std::memory_order_release);
    StartW1.set();
  }
  std::uint64_t written() const { return m_written.load(std::memory_order_acquire); }
  // The errno of a failed write since the last call, or 0.
  int takeError() { return m_error.exchange(0); }

  plat::AutoResetEvent StopW1;
  plat::AutoResetEvent StartW1;
  const std::uint16_t eventnum;

 private:
  struct Job {
    int file = -1;
    const std::uint8_t* bank = nullptr;
    std::uint32_t size = 0;
  };
  void Execute() {
    for (;;) {
      StartW1.wait();
      if (m_quit.load()) break;
      // Everything handed over meanwhile; a set during the loop wakes the
      // next wait at once, so nothing handed over is left lying.
      for (std::uint64_t n = m_written.load(std::memory_order_relaxed);
           n < m_handed.load(std::memory_order_acquire); ++n) {
        const Job& j = m_jobs[n % WriterBanks];
        // After a failed write no later bank is written: the file keeps a
        // prefix of its records, never a later bank where an earlier belongs.
        if (m_error.load() == 0) {
          int err = writeAll(j.file, j.bank, j.size);
          if (err != 0) m_error.store(err);
        }
        m_written.store(n + 1, std::memory_order_release);
        StopW1.set();
      }
    }
  }

  Job m_jobs[WriterBanks];
  std::atomic<std::uint64_t> m_handed{0}, m_written{0};
  std::atomic<int> m_error{0};
  std::atomic<bool> m_quit{false};
  std::thread m_thread;  // last: starts once the fields above exist
};

// ---------------------------------------------------------------- writer

TWriteBuffer::TWriteBuffer(bool UseWT) : m_bank1(new std::uint8_t[BlockSize]) {
  m_buff = m_bank1.get();
  if (UseWT) {
    m_banks.reset(new std::uint8_t[std::size_t(BlockSize) * WriterBanks]);
    m_thread = std::make_unique<tMyWriteThread>(WriterNumber.fetch_add(1));
  }
}

TWriteBuffer::~TWriteBuffer() { abandonFile(); }

std::uint16_t TWriteBuffer::EventNumber() const { return m_thread ? m_thread->eventnum : 0; }

void TWriteBuffer::abandonFile() noexcept {
  if (m_thread) {
    while (m_thread->written() < m_handed) m_thread->StopW1.wait();
    m_thread->takeError();
  }
  if (m_adrFile >= 0) ::close(m_adrFile);
  m_adrFile = -1;
  m_openIt = false;
}

void TWriteBuffer::fail(int err) {
  abandonFile();
  raiseErrno(err);
}

void TWriteBuffer::waitForThread(std::uint32_t inFlight) {
  if (!m_thread) return;
  while (m_handed - m_thread->written() > inFlight) m_thread->StopW1.wait();
  if (int err = m_thread->takeError()) fail(err);
}

void TWriteBuffer::Start(const std::string& Path, std::uint16_t OurSize) {
  // A pass that ended by an error may have left the file open and banks in
  // flight: settle both before the file is made anew.
  abandonFile();
  m_valueSize = OurSize;
  m_bank = 0;
  m_buff = m_thread ? m_banks.get() : m_bank1.get();
  m_counter = 0;
  if (OurSize == 0) return;
  m_finish = BlockSize / OurSize;
  // Made new, never through a link: the file holds the target's memory.
  int fd = plat::ReplaceWithPrivateFile(Path);
  if (fd < 0) raiseErrno(errno);
  m_adrFile = fd;
  m_openIt = true;
}

void TWriteBuffer::WriteRecords(const void* p, std::size_t count) {
  if (!m_openIt || m_valueSize == 0) return;
  const auto* src = static_cast<const std::uint8_t*>(p);
  while (count > 0) {
    const std::uint32_t room = m_finish - m_counter;
    const std::uint32_t take = count < room ? static_cast<std::uint32_t>(count) : room;
    const std::size_t bytes = std::size_t(take) * m_valueSize;
    std::memcpy(m_buff, src, bytes);
    m_buff += bytes;
    src += bytes;
    count -= take;
    m_counter += take;
    if (m_counter == m_finish) bankFull(m_valueSize);
  }
}

void TWriteBuffer::bankFull(std::uint16_t s) {
  const std::uint32_t bytes = m_counter * s;
  if (!m_thread) {
    if (int err = writeAll(m_adrFile, m_bank1.get(), bytes)) fail(err);
    m_buff = m_bank1.get();
  } else {
    // The bank filled next must be free: at most all others in flight.
    waitForThread(WriterBanks - 2);
    m_thread->handOver(m_handed, m_adrFile, m_banks.get() + std::size_t(m_bank) * BlockSize, bytes);
    ++m_handed;
    m_bank = (m_bank + 1) % WriterBanks;
    m_buff = m_banks.get() + std::size_t(m_bank) * BlockSize;
  }
  m_counter = 0;
}


void TWriteBuffer::Finish() {
  if (!m_openIt) return;
  waitForThread();
  if (m_counter > 0) {
    const std::uint8_t* bank = m_thread ? m_banks.get() + std::size_t(m_bank) * BlockSize : m_bank1.get();
    if (int err = writeAll(m_adrFile, bank, std::size_t(m_counter) * m_valueSize)) fail(err);
    m_counter = 0;
  }
  int fd = m_adrFile;
  m_adrFile = -1;
  m_openIt = false;
  if (::close(fd) != 0 && errno != EINTR) raiseErrno(errno);
}

// ---------------------------------------------------------------- reader

TReadBuffer::TReadBuffer() : m_buffer(new std::uint8_t[BlockSize]) {}

TReadBuffer::~TReadBuffer() {
  if (m_file >= 0) ::close(m_file);
}

bool TReadBuffer::Start(const std::string& Path, std::uint16_t OurSize) {
  if (m_file >= 0) ::close(m_file);
  m_file = -1;
  m_openIt = false;
  m_valueSize = OurSize ? OurSize : 1;
  m_path = Path;
  int fd = plat::OpenNoFollow(Path, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    raiseErrno(errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    raiseErrno(err);
  }
  m_file = fd;
  m_buff = m_buffer.get();
  m_avail = 0;
  m_len = static_cast<std::uint64_t>(st.st_size);
  m_lenA = m_len / m_valueSize;
  m_total = 0;
  m_realBlock = (BlockSize / m_valueSize) * m_valueSize;
  m_openIt = true;
  return true;
}

void TReadBuffer::refill(std::uint16_t s) {
  // Whatever is left of the buffer moves to its start, so records of mixed
  // sizes (a header read bytewise, then records) never lose a byte.
  const std::uint32_t leftover = m_avail;
  if (leftover > 0) std::memmove(m_buffer.get(), m_buff, leftover);
  const std::uint64_t fileLeft = m_len - m_total;
  const std::uint32_t room = m_realBlock > leftover ? m_realBlock - leftover : 0;
  const std::uint32_t fill = fileLeft < room ? static_cast<std::uint32_t>(fileLeft) : room;
  int err = readAll(m_file, m_buffer.get() + leftover, fill);
  if (err < 0) throw EInOutError(ioReadBeyondEnd);
  if (err > 0) raiseErrno(err);
  m_total += fill;
  m_buff = m_buffer.get();
  m_avail = leftover + fill;
  // Past the last whole record: never hand out stale buffer contents.
  if (m_avail < s) throw EInOutError(ioReadBeyondEnd);
}

void TReadBuffer::take(void* dst, std::uint16_t s) {
  if (!m_openIt) throw EInOutError(ioReadBeyondEnd);
  if (m_avail < s) refill(s);
  std::memcpy(dst, m_buff, s);
  m_buff += s;
  m_avail -= s;
}

void TReadBuffer::ReadVal(void* a) { take(a, m_valueSize); }

void TReadBuffer::ReadAdr(std::uint64_t& a) {
  if constexpr (kBuild64) {
    take(&a, 8);
  } else {
    std::uint32_t low = 0;
    take(&low, 4);
    a = low;
  }
}

void TReadBuffer::Read8B(std::int64_t& a) { take(&a, 8); }
void TReadBuffer::Read4B(std::uint32_t& a) { take(&a, 4); }

void TReadBuffer::Read4B_Mas(std::int32_t* OffsetMas1, std::uint8_t n) {
  std::int32_t v = 0;
  take(&v, 4);
  OffsetMas1[n - 1] = v;
}

void TReadBuffer::Read2B_Mas(std::int32_t* OffsetMas1, std::uint8_t n) {
  std::uint16_t v = 0;
  take(&v, 2);
  OffsetMas1[n - 1] = v;
}

void TReadBuffer::Read2B(std::uint16_t& a) { take(&a, 2); }
void TReadBuffer::Read1B(std::uint8_t& a) { take(&a, 1); }

void TReadBuffer::Finish(bool EraseIt) {
  if (!m_openIt) return;
  ::close(m_file);
  m_file = -1;
  m_openIt = false;
  if (EraseIt && !Settings.EnableUndoRedoTheSieving) {
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) raiseErrno(errno);
  }
}

std::uint64_t testing_hooks::FailResultWritesAfter(std::uint64_t bytes) {
  g_written.store(0);
  const std::uint64_t previous = g_failAfter.exchange(bytes);
  NotePortInstalled("testing_hooks::FailResultWritesAfter", bytes != 0 ? &g_failAfter : nullptr,
                    [] { FailResultWritesAfter(0); });
  return previous;
}
