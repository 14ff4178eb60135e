#include "scan/scan_ui.h"
#include "table/elem_value.h"

#include "core/typed_value.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

#include "core/emulator_map.h"
#include "core/encodings.h"
#include "core/memory_source.h"
#include "core/module_list.h"
#include "core/region_list.h"
#include "core/search_patterns.h"
#include "core/services.h"
#include "core/settings.h"
#include "core/target_access.h"
#include "core/text_util.h"
#include "core/typed_value.h"
#include "core/value_format.h"
#include "core/value_parser.h"
#include "platform/codepage.h"
#include "table/table_cells.h"
#include "table/table_header.h"

std::array<std::uint8_t, kElemValueBufferSize> ElemValueBuffer{};
std::array<std::uint8_t, kElemValueBufferSize> ElemWriteBuffer{};

namespace {

constexpr std::size_t kSlotCount = std::tuple_size_v<tPointerMas>;
constexpr int kMaxLevels = 6;

// The entry's file stays open for one access (files mode) and is closed
// whichever way the access ends.
struct FileSpan {
  bool open = false;
  ~FileSpan() {
    if (open) CloseTargetFile();
  }
};

// Opens what one access of the entry needs. false: the access cannot be
// made; errorText is what a read shows. A source that is not there (no open
// process) leaves ErrorFlag as it was: nothing about the entry is known.
bool beginAccess(TElem& e, MemorySource& src, bool forWriting, FileSpan& span, std::string& errorText) {
  if (src.opensPerAccess()) {
    TEntryFile file{e.FileName, e.ErrorFlag};
    if (!OpenTargetFile(&file, "", errorText, forWriting)) return false;
    span.open = true;
    return true;
  }
  if (src.present()) return true;
  errorText = LanText(234);
  return false;
}

// A failed step: its slot and every later one cleared, no final address.
void failFrom(TElem& e, std::size_t slot) {
  for (std::size_t s = slot; s < kSlotCount; ++s) e.RealAddrMas[s] = 0;
  e.RealAddr = 0;
  e.ErrorFlag = true;
}

bool usesEmulator() { return TTableInfo.Emul.UseEmulator; }

// The working address after the base kind, in the order emulator map,
// module, memory block. b: 1 when there is a base kind. A base that cannot be
// resolved fails the access: going on at the bare offset would read or write
// unrelated memory of the target.
bool resolveBase(TElem& e, std::uint64_t& addr, std::size_t& b) {
  addr = e.Addr;
  b = 0;
  bool ok = true;
  if (usesEmulator()) {
    b = 1;
    ok = EmulToPcAddress(addr, true, false);
  } else if (e.ModuleAddressing || e.IsSize) {
    b = 1;
    if (e.ModuleStartAddr == 0) {
      std::uint64_t base = 0, at = 0;
      ok = e.ModuleAddressing ? FindModuleBase(e.Addr, e.ModuleNameLOWER, base, at) != 0
                              : BlockToAddress(e.Addr, e.MABlockSize, base, at, true) != 0;
      if (ok) e.ModuleStartAddr = base;
    }
    addr = e.Addr + e.ModuleStartAddr;
  }
  if (!ok) {
    failFrom(e, 0);
    return false;
  }
  if (b) e.RealAddrMas[0] = addr;
  return true;
}

// Follows the chain from addr. Pointers are 8 bytes in a 64-bit table, else
// 4 (always 4 with the emulator map), 4-byte ones zero-extended; offsets are
// signed.
bool walkChain(TElem& e, MemorySource& src, std::uint64_t& addr, std::size_t b) {
  const bool emul = usesEmulator();
  const std::size_t width = emul || !TTableInfo.is64bit ? 4 : 8;
  const int levels = std::min<int>(e.PointerLevel, kMaxLevels);
  for (int j = 1; j <= levels; ++j) {
    const std::size_t slot = b + static_cast<std::size_t>(j) - 1;
    std::uint8_t raw[8] = {};
    bool ok = src.read(addr, raw, width).Whole(width);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(raw[i]) << (8 * i);
    // An emulator pointer outside every block has no process address: reading
    // at its bare value would read unrelated memory.
    if (ok && emul) ok = EmulToPcAddress(value, true, true);
    if (!ok) {
      failFrom(e, slot);
      return false;
    }
    addr = value + static_cast<std::uint64_t>(static_cast<std::int64_t>(e.Offset[j - 1]));
    std::uint64_t shown = addr;
    if (emul) PcToEmulAddress(shown, true);
    e.RealAddrMas[slot] = shown;
  }
  const std::size_t after = b + static_cast<std::size_t>(levels);
  if (emul && after < kSlotCount) e.RealAddrMas[after] = addr;
  return true;
}

// The final address of the entry. Without resolveChain a chain is not walked:
// the address of the last resolving access serves (0: none, a failure).
bool resolveAddress(TElem& e, MemorySource& src, bool resolveChain, std::uint64_t& addr) {
  std::size_t b = 0;
  if (!resolveBase(e, addr, b)) return false;
  if (e.IsPointer && e.PointerLevel > 0) {
    if (!resolveChain) {
      addr = e.RealAddr;
      if (addr != 0) return true;
      e.ErrorFlag = true;
      return false;
    }
    if (!walkChain(e, src, addr, b)) return false;
  }
  e.RealAddr = addr;
  return true;
}

// The types whose length is found by reading: up to the end of the value's
// region. The reversed twins of the texts are read the same way.
bool readsToRegionEnd(std::uint8_t baseId) { return baseId == 11 || baseId == 12 || baseId == 25; }

constexpr std::uint64_t kPageSize = 4096;

bool readValue(TElem& e, std::uint16_t row, bool copy, bool* shown, std::string& text) {
  if (shown) *shown = false;
  MemorySource& src = CurrentMemorySource();
  FileSpan span;
  if (!beginAccess(e, src, false, span, text)) return false;
  std::uint64_t addr = 0;
  if (!resolveAddress(e, src, true, addr)) {
    text = LanText(234);
    return false;
  }
  const bool derived = usesEmulator() || e.ModuleAddressing || e.IsPointer || e.IsSize;
  if (row > 0 && derived && !IsTableCellEditing(2, row)) {
    SetTableCell(2, row, TableAddressText(addr));
    if (shown) *shown = true;
  }

  const std::uint8_t base = e.IDLocalType;
  std::size_t got = 0;
  std::size_t need = 1;
  if (readsToRegionEnd(base)) {
    got = src.read(addr, ElemValueBuffer.data(), kMaxElemSize).bytes;  // stops at a hole or a file's end
    // A byte block is as long as the entry says.
    if (base == 25) need = static_cast<std::size_t>(std::max<std::uint64_t>(e.Size, 1));
    // The value ends at its region's end, not in a readable region right
    // behind it. Regions begin and end on page boundaries (a file is one
    // region, and reads stop at its end), so only a value that runs over a
    // page boundary needs the region looked up, which costs a map snapshot.
    const std::size_t extent = ElemValueExtent(e, ElemValueBuffer.data(), got);
    if (extent > 0 && addr / kPageSize != (addr + extent - 1) / kPageSize) {
      SourceRegion region;
      const bool held = src.regionAt(addr, region) && region.Base <= addr && addr < region.End();
      got = held ? static_cast<std::size_t>(std::min<std::uint64_t>(got, region.End() - addr)) : 0;
    }
  } else {
    const auto n = static_cast<std::size_t>(std::min(e.Size, kMaxElemSize));
    got = n ? src.read(addr, ElemValueBuffer.data(), n).bytes : 0;
    need = n;
  }
  if (got == 0 || got < need) {
    e.ErrorFlag = true;
    text = LanText(234);
    return false;
  }
  e.ErrorFlag = false;
  std::uint64_t size = e.Size;
  FormatValue(text, ElemValueBuffer.data(), e.Encoding, base, size, e.Reverse, Settings.HexadecimalView != 0,
              e.LastValue, static_cast<std::uint16_t>(got));
  size = std::min(size, kMaxElemSize);
  if (size != e.Size) {
    e.Size = size;
    if (row > 0) SetTableCell(4, row, EntryTypeText(e));
  }
  EnsureElemBuffer(e, static_cast<std::size_t>(e.Size));
  if (copy) {
    std::memcpy(e.Buf.data(), ElemValueBuffer.data(), std::min<std::size_t>(static_cast<std::size_t>(e.Size), got));
    e.BufValid = true;
  }
  return true;
}

// Writes the bytes; the count written. A file keeps its length: the value
// must lie inside it. Where the source's writes do not reach pages that are
// read-only for the target, such a page is made writable for one retry and
// restored afterwards; writes that reach them already (a process through its
// memory file) need no retry, and a refusal there is final.
std::size_t writeBytes(MemorySource& src, std::uint64_t addr, const std::uint8_t* bytes, std::size_t size) {
  const bool file = src.opensPerAccess();
  if (file) {
    SourceRegion region;
    if (!src.regionAt(addr, region) || region.Base > addr || addr + size > region.End()) return 0;
  }
  plat::IoResult r = src.write(addr, bytes, size);
  if (r.Whole(size) || file || src.writesReachReadOnly() || !src.present()) return r.bytes;
  plat::MemoryBasicInformation info;
  if (QueryProcessMem(addr, info) == 0) return r.bytes;
  if (info.State != plat::MEM_COMMIT || info.Type == plat::MEM_MAPPED ||
      (info.Protect & (plat::PAGE_READONLY | plat::PAGE_EXECUTE | plat::PAGE_EXECUTE_READ)) == 0)
    return r.bytes;
  std::uint32_t old = 0;
  if (!ProtectProcessMem(info.BaseAddress, info.RegionSize, plat::PAGE_EXECUTE_READWRITE, old)) return r.bytes;
  r = src.write(addr, bytes, size);
  std::uint32_t ignored = 0;
  ProtectProcessMem(info.BaseAddress, info.RegionSize, old, ignored);
  return r.bytes;
}

// A text cut to what the value buffer holds in the entry's encoding,
// terminator or length byte included.
std::string cutText(const TElem& e, const std::string& text) {
  const std::size_t c = EncodingCharSize(e.Encoding);
  std::size_t room = kMaxElemSize / c;
  if (e.IDLocalType == 11) room -= c;
  else if (e.IDLocalType == 12) room -= 1;
  std::u16string chars = plat::Utf8ToUtf16(text);
  if (chars.size() <= room) return text;
  chars.resize(room);
  return plat::Utf16ToUtf8(chars);
}

void setLimit(TElem& e, const std::string& text, TInputBase base, std::array<std::uint8_t, 10>& limit) {
  if (e.IDLocalType == 25 || !ReadTypedValue(text, e.IDLocalType, base)) return;
  std::uint64_t size = 0;
  // Native byte order, whatever the entry's: the freeze engine compares native values.
  EncodeValue(ElemWriteBuffer.data(), e.IDtype, false, size, text, 1, e.Encoding, 0);
  if (size == 0 || e.Size == 0 || e.Size > limit.size()) return;
  std::memcpy(limit.data(), ElemWriteBuffer.data(), static_cast<std::size_t>(std::min(e.Size, size)));
}

}  // namespace

namespace {

// One reading of a value text for a type: the value slot 1 holds after
// it, in the form the type takes.
struct TReadValue {
  bool read = false;
  std::int64_t integer = 0;
  bool above = false;
  float single = 0;
  double real = 0;
  bool operator==(const TReadValue& o) const {
    return read == o.read && integer == o.integer && above == o.above &&
           std::memcmp(&single, &o.single, sizeof single) == 0 && std::memcmp(&real, &o.real, sizeof real) == 0;
  }
};

TReadValue readIn(const std::string& text, std::uint8_t typeId, TInputBase base) {
  TReadValue v;
  v.read = ReadTypedValue(text.empty() ? std::string("0") : text, typeId, base);
  if (!v.read) return v;
  if (typeId <= 5) {
    v.integer = ParsedInt[1];
    v.above = ParsedIntAbove[1];
  } else if (typeId == 6) {
    v.single = ParsedSingle[1];
  } else {
    v.real = ParsedDouble[1];
  }
  return v;
}

bool numericType(std::uint8_t typeId) { return typeId >= 1 && typeId <= 9; }

// Digits alone, of the base's kind: a number without a mark.
bool bareDigits(const std::string& t, TInputBase base) {
  if (t.empty()) return false;
  for (const char c : t) {
    const auto u = static_cast<unsigned char>(c);
    if (!(base == TInputBase::Hexadecimal ? std::isxdigit(u) : std::isdigit(u))) return false;
  }
  return true;
}

// A text of the value read that reads the same in either base: an integer
// as marked hexadecimal, a float as decimal with its point.
std::string stableText(const TReadValue& v, std::uint8_t typeId) {
  if (typeId <= 5) {
    const bool negative = v.integer < 0 && !v.above;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(v.integer) : static_cast<std::uint64_t>(v.integer);
    std::string digits = HexDigits(magnitude, 1);
    if (!std::isdigit(static_cast<unsigned char>(digits[0]))) digits = "0" + digits;
    return (negative ? "-" : "") + digits + "h";
  }
  return typeId == 6 ? ExactDecimalText(v.single) : ExactDecimalText(v.real);
}

// One number, marked or not, with no operator in it.
bool plainNumber(const std::string& t) {
  if (t.empty()) return false;
  for (const char c : t)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '.' && c != 'h' && c != 'H' && c != 'x' && c != 'X')
      return false;
  return true;
}

// Turns a text read in `from` into one that reads the same in `to`.
std::string sameNumberText(const std::string& text, std::uint8_t typeId, TInputBase from, TInputBase to) {
  if (from == to || !numericType(typeId) || text.empty()) return text;
  // A leading "-" stays in front of one number; in an expression ("-10+5")
  // it belongs to the first number only, and the whole is read.
  const bool negative = text[0] == '-' && plainNumber(text.substr(1));
  const std::string body = negative ? text.substr(1) : text;
  const TReadValue meant = readIn(body, typeId, from);
  if (!meant.read || meant == readIn(body, typeId, to)) return text;
  std::string same;
  if (bareDigits(body, from)) {
    // The digits as typed, with the mark of their base where they can.
    if (from == TInputBase::Hexadecimal) same = body + "h";
    else same = EditTextOfShownValue(body, typeId, false, to);
  }
  if (same.empty() || !(readIn(same, typeId, to) == meant)) same = stableText(meant, typeId);
  if (same.empty() || !(readIn(same, typeId, to) == meant)) return text;
  return (negative ? "-" : "") + same;
}

}  // namespace

std::string KeptValueText(const std::string& typed, std::uint8_t typeId, TInputBase base) {
  return sameNumberText(typed, typeId, base, TInputBase::Decimal);
}

std::string KeptValueBoxText(const std::string& kept, std::uint8_t typeId, TInputBase base) {
  return sameNumberText(kept, typeId, TInputBase::Decimal, base);
}

std::string ValueEditText(const std::string& shown, std::uint8_t typeId, TInputBase base) {
  // Integers are shown in hexadecimal under hexadecimal view.
  return EditTextOfShownValue(shown, typeId, Settings.HexadecimalView != 0, base);
}

std::string ReadElemValue(TElem& elem, std::uint16_t gridRow, bool copy, bool* addressShown) {
  std::string text;
  readValue(elem, gridRow, copy, addressShown, text);
  return text;
}

std::size_t ElemValueExtent(const TElem& e, const std::uint8_t* p, std::size_t got) {
  switch (e.IDLocalType) {
    case 11: {
      const std::size_t c = EncodingCharSize(e.Encoding);
      for (std::size_t i = 0; i + c <= got; i += c)
        if (p[i] == 0 && (c == 1 || p[i + 1] == 0)) return i + c;
      return got;
    }
    case 12:
      return got ? std::min<std::size_t>(got, 1u + p[0]) : 0;
    default:
      return static_cast<std::size_t>(std::min<std::uint64_t>(got, std::max<std::uint64_t>(e.Size, 1)));
  }
}

bool ReadElemBytes(TElem& elem, bool copy) {
  std::string text;
  return readValue(elem, 0, copy, nullptr, text);
}

namespace {

// Writes the bytes that `bytes` gives once the address is resolved (so that
// nothing of the entry changes when it cannot be): a pointer and a count.
// fromBuf: they are the entry's Buf; else Buf takes them once written.
template <typename Bytes>
bool writeElemBytes(TElem& e, Bytes bytesOf, bool fromBuf, bool resolveChain) {
  MemorySource& src = CurrentMemorySource();
  FileSpan span;
  std::string error;
  if (!beginAccess(e, src, true, span, error)) {
    e.ErrorFlag = true;
    return false;
  }
  std::uint64_t addr = 0;
  if (!resolveAddress(e, src, resolveChain, addr)) return false;
  const auto [bytes, size] = bytesOf();
  if (size == 0) {
    e.ErrorFlag = true;
    return false;
  }
  const std::size_t written = writeBytes(src, addr, bytes, size);
  EnsureElemBuffer(e, static_cast<std::size_t>(e.Size));
  if (written != size) {
    e.ErrorFlag = true;
    return false;
  }
  if (!fromBuf) {
    std::memcpy(e.Buf.data(), bytes, size);
    e.BufValid = true;
  }
  e.ErrorFlag = false;
  return true;
}

}  // namespace

bool WriteElemValue(TElem& e, const std::string& text, bool fromBuf, bool resolveChain) {
  // Zeros that no read put there are never written into the target.
  if (fromBuf && !e.BufValid) return false;
  return writeElemBytes(
      e,
      [&]() -> std::pair<const std::uint8_t*, std::size_t> {
        if (fromBuf) return {e.Buf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(e.Size, e.Buf.size()))};
        std::uint64_t encoded = 0;
        EncodeValue(ElemWriteBuffer.data(), e.IDtype, e.Reverse, encoded, text, 1, e.Encoding, 0);
        // A type the encoder does not know keeps the entry's size.
        if (encoded != 0) e.Size = std::min(encoded, kMaxElemSize);
        return {ElemWriteBuffer.data(), static_cast<std::size_t>(std::min(encoded, kMaxElemSize))};
      },
      fromBuf, resolveChain);
}

bool WriteElemBytes(TElem& e, const std::uint8_t* bytes, std::size_t size) {
  if (size == 0 || size > kMaxElemSize) return false;
  return writeElemBytes(
      e,
      [&]() -> std::pair<const std::uint8_t*, std::size_t> {
        std::memcpy(ElemWriteBuffer.data(), bytes, size);
        return {ElemWriteBuffer.data(), size};
      },
      false, true);
}

bool SetElemValue(TElem& elem, const std::string& text, TInputBase base) {
  if (!ReadTypedValue(text, elem.IDLocalType, base)) return false;
  const bool variable = elem.IDLocalType <= kTypeIdCount && TypeSize[elem.IDLocalType] == 0;
  return WriteElemValue(elem, variable ? cutText(elem, text) : text, false, true);
}

void SetElemMin(TElem& elem, const std::string& text, TInputBase base) { setLimit(elem, text, base, elem.Min); }
void SetElemMax(TElem& elem, const std::string& text, TInputBase base) { setLimit(elem, text, base, elem.Max); }

std::string TableAddressText(std::uint64_t addr) { return ResultAddressText(addr, TTableInfo.is64bit); }
