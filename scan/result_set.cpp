/*
 * Opens the files of one step read-only and serves their results by row index. TResultSet::open
 * takes the row count from the address file, derives the header and record sizes of the other
 * files and refuses a set whose sizes do not match. After that, row gathers one result from the
 * files present, reading through records, which holds one chunk of rows per file in memory. close
 * resets everything, and open calls it first and again on failure.
 */
#include "scan/result_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_util.h"
#include "scan/result_buffer.h"
#include "scan/result_files.h"

namespace {

bool readAt(int fd, std::uint64_t offset, std::uint8_t* p, std::size_t n) { return plat::ReadAllAt(fd, offset, p, n); }
// A size of zero or below counts as 0, so a negative one cannot turn into a huge unsigned row
// count.
std::uint64_t sizeOf(int fd) {
  const std::int64_t size = plat::FdSize(fd);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

}  // namespace

// f is overwritten without closing a descriptor it may hold, so open calls close beforehand. A
// missing optional file is no error; later code recognises it by its negative fd.
ResultSetError TResultSet::openFile(File& f, const std::string& path, bool required) {
  f = File{};
  const int fd = plat::OpenNoFollow(path, O_RDONLY);
  if (fd < 0) return errno == ENOENT && !required ? ResultSetError::None
                     : errno == ENOENT          ? ResultSetError::NoAddressFile
                                                : ResultSetError::Unreadable;
  f.fd = fd;
  return ResultSetError::None;
}

ResultSetError TResultSet::open(const std::string& folder, std::uint16_t step, std::uint16_t valueWidth) {
  close();
  auto fail = [this](ResultSetError e) {
    close();
    return e;
  };
  if (auto e = openFile(m_adr, join(folder, ResultFileName('a', step)), true); e != ResultSetError::None)
    return fail(e);
  m_adr.record = AddressRecordSize;
  // The division ignores a partial record at the end: with 8-byte addresses, 20 bytes give 2 rows.
  m_rows = sizeOf(m_adr.fd) / AddressRecordSize;

  for (auto [file, letter] : {std::pair{&m_val, 'v'}, {&m_typ, 't'}, {&m_num, 'n'}, {&m_off, 'o'}})
    if (auto e = openFile(*file, join(folder, ResultFileName(letter, step)), false); e != ResultSetError::None)
      return fail(e);

  // Each file must hold exactly one record per address.
  auto holds = [this](const File& f) { return f.fd < 0 || sizeOf(f.fd) == f.header + m_rows * f.record; };
  if (m_val.fd >= 0) {
    // The value file does not record its width, so the caller supplies it. The upper bound keeps
    // the memcpy in row within TResultRow::Value.
    if (valueWidth == 0 || valueWidth > sizeof(TResultRow::Value)) return fail(ResultSetError::Inconsistent);
    m_val.record = valueWidth;
  }
  if (m_typ.fd >= 0) {
    std::uint8_t h[2];
    if (!readAt(m_typ.fd, 0, h, 2)) return fail(ResultSetError::Inconsistent);
    m_textChars = static_cast<std::uint16_t>(h[0] | h[1] << 8);
    m_typ.header = 2;
    m_typ.record = 2;
  }
  if (m_num.fd >= 0) m_num.record = 4;
  // An empty chain file is valid: its record size stays 0, which exempts it from the size check
  // below.
  if (m_off.fd >= 0 && sizeOf(m_off.fd) > 0) {
    // Width 2: u16 levels, u16 width; width 4: one u32 of width * 65536 + levels.
    std::uint8_t h[4];
    if (!readAt(m_off.fd, 0, h, 4)) return fail(ResultSetError::Inconsistent);
    const std::uint16_t lo = static_cast<std::uint16_t>(h[0] | h[1] << 8);
    const std::uint16_t hi = static_cast<std::uint16_t>(h[2] | h[3] << 8);
    m_levels = lo;
    m_width = hi;
    if ((m_width != 2 && m_width != 4) || m_levels == 0 || m_levels > 6) return fail(ResultSetError::Inconsistent);
    m_off.header = 4;
    // The level takes one field beside the offsets: width 4 with 3 levels makes 16 bytes, so 10
    // rows need a file of 4 + 160 = 164 bytes.
    m_off.record = static_cast<std::uint32_t>(m_width) * (1u + m_levels);
  }
  for (const File* f : {&m_val, &m_typ, &m_num, &m_off})
    if (f->record > 0 && !holds(*f)) return fail(ResultSetError::Inconsistent);
  return ResultSetError::None;
}

void TResultSet::close() {
  for (File* f : {&m_adr, &m_val, &m_typ, &m_num, &m_off}) {
    if (f->fd >= 0) ::close(f->fd);
    *f = File{};
  }
  m_rows = 0;
  m_textChars = 0;
  m_levels = m_width = 0;
}

// Needs i < rows, or the subtraction below could wrap. The pointer returned is good only until
// another chunk of this file is loaded. If a chunk had 100 rows, row 250 of 260 would load the 60
// rows of chunk 2 and point at position 50.
bool TRecordFile::records(std::uint64_t i, std::uint64_t rows, const std::uint8_t*& at) {
  const std::uint64_t wanted = i / kRowsPerChunk;
  if (chunk != wanted) {
    const std::uint64_t first = wanted * kRowsPerChunk;
    const std::uint64_t n = std::min<std::uint64_t>(kRowsPerChunk, rows - first);
    bytes.resize(n * record);
    // Marks the buffer as holding no chunk until the read succeeds, so a failed read is not taken
    // for cached data next time.
    chunk = UINT64_MAX;
    if (!readAt(fd, header + first * record, bytes.data(), bytes.size())) return false;
    chunk = wanted;
  }
  at = bytes.data() + (i % kRowsPerChunk) * record;
  return true;
}

// Returns false past the last row or when a read fails; in the latter case out may be partly
// filled.
bool TResultSet::row(std::uint64_t i, TResultRow& out) {
  out = TResultRow{};
  if (i >= m_rows) return false;
  const std::uint8_t* p = nullptr;
  if (!records(m_adr, i, p)) return false;
  // Addr starts at zero, so a 4-byte address fills the low half on a little-endian machine and the
  // rest stays 0.
  std::memcpy(&out.Addr, p, AddressRecordSize);
  if (m_num.fd >= 0) {
    if (!records(m_num, i, p)) return false;
    std::memcpy(&out.Num, p, 4);
  }
  if (m_typ.fd >= 0) {
    if (!records(m_typ, i, p)) return false;
    out.IDtype = p[0];
    out.Encoding = p[1];
  }
  if (m_val.fd >= 0) {
    if (!records(m_val, i, p)) return false;
    out.ValueSize = static_cast<std::uint16_t>(m_val.record);
    std::memcpy(out.Value, p, m_val.record);
  }
  if (hasChains()) {
    if (!records(m_off, i, p)) return false;
    auto field = [&](int k) -> std::int32_t {
      if (m_width == 2) {
        std::uint16_t v;
        std::memcpy(&v, p + 2 * k, 2);
        // Zero-extended: a stored 0xFFF0 comes back as 65520, not -16.
        return v;
      }
      std::int32_t v;
      std::memcpy(&v, p + 4 * k, 4);
      return v;
    };
    out.Level = static_cast<std::uint16_t>(field(0));
    // Field 0 is the level, so offset k sits in field k + 1. open limits m_levels to 6.
    for (int k = 0; k < m_levels; ++k) out.Offsets[k] = field(k + 1);
  }
  return true;
}
