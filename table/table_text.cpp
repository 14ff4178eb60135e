/*
 * Turns table data into the quoted, comma-separated fields of a table text and reads such fields
 * back, either as UTF-16 or in the ANSI code page. The writer collects bytes and a running sum as
 * fields are added; ChecksumField only reserves room and Finish fills in the sum, so Finish comes
 * after the last field. The reader walks forward once, summing characters by the same rule. The
 * free functions below build or take apart the text inside one field: addresses, hot keys,
 * signatures, repeat escapes and emulator places.
 */
#include "table/table_text.h"

#include <cstdio>
#include <cstdlib>

#include "core/text_util.h"
#include "platform/codepage.h"
#include "table/table_entries.h"

const std::string& TableCodePage() { return plat::AnsiCodePage(); }

namespace {

constexpr std::uint32_t kQuote = 0x22;

// A zero offset is left out of the text.
std::string offsetText(std::int32_t v, bool hex) { return v == 0 ? std::string() : OffsetText(v, hex); }

// True for "R", "$R", "$$R" and so on; the loop stops before the last character, so a bare "R"
// passes.
bool allDollarsThenR(const std::string& t) {
  if (t.empty() || t.back() != 'R') return false;
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i] != '$') return false;
  return true;
}

}  // namespace

// ---- Writer ----

TTableTextWriter::TTableTextWriter(bool unicode) : m_unicode(unicode) {
  if (m_unicode) m_bytes = "\xFF\xFE";
}

// UTF-16 goes out low byte first, matching the FF FE mark; otherwise only the low byte is written.
// The sum is left to the callers, so quotes, commas and the mark stay out of it.
void TTableTextWriter::unit(std::uint32_t u) {
  if (m_unicode) {
    m_bytes += static_cast<char>(u & 0xFF);
    m_bytes += static_cast<char>((u >> 8) & 0xFF);
  } else {
    m_bytes += static_cast<char>(u & 0xFF);
  }
}

void TTableTextWriter::open() {
  if (!m_first) unit(',');
  m_first = false;
  unit(kQuote);
}

void TTableTextWriter::text(const std::string& utf8) {
  // The sum counts what is written: the apostrophe, not the quote it stands for.
  if (m_unicode) {
    for (char16_t c : plat::Utf8ToUtf16(utf8)) {
      const std::uint32_t u = StoredChar(c);
      unit(u);
      // The sum takes the character with its two bytes swapped: "A" (0x0041) adds 0x4100.
      m_sum += ((u >> 8) | ((u & 0xFF) << 8)) & 0xFFFF;
    }
  } else {
    const std::string bytes = plat::FromUtf8(utf8, TableCodePage());
    // Text that does not survive the trip to the code page and back has lost characters; once set,
    // the flag stays.
    if (!m_lossy && plat::ToUtf8(bytes, TableCodePage()) != utf8) m_lossy = true;
    for (char c : bytes) {
      // A quote inside the text would end the field for the reader. The cast to unsigned char
      // keeps bytes above 0x7F from being sign-extended in the sum.
      const auto b = static_cast<std::uint32_t>(static_cast<unsigned char>(c == '"' ? '\'' : c));
      unit(b);
      m_sum += b;
    }
  }
}

void TTableTextWriter::Field(const std::string& t) {
  open();
  text(t);
  unit(kQuote);
}

// An empty list and a single empty line both give an empty field, which the reader's Lines returns
// as one empty line.
void TTableTextWriter::Lines(const std::vector<std::string>& lines) {
  open();
  const std::uint32_t sep = m_unicode ? 0x13 : 0x0D;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      unit(sep);
      m_sum += m_unicode ? (sep << 8) : sep;
    }
    text(lines[i]);
  }
  unit(kQuote);
}

void TTableTextWriter::ChecksumField() {
  open();
  // The position is a byte offset just behind the opening quote; the eight zero units keep the
  // room and are not summed.
  m_checksumAt = m_bytes.size();
  for (int i = 0; i < 8; ++i) unit(0);
  unit(kQuote);
}

const std::string& TTableTextWriter::Finish() {
  // Overwrites the reserved units in place, so the length does not change. In UTF-16 each digit
  // takes two bytes, the second one zero.
  if (m_checksumAt != std::string::npos) {
    const std::string digits = HexDigits(m_sum, 8);
    for (std::size_t i = 0; i < 8; ++i) {
      if (m_unicode) {
        m_bytes[m_checksumAt + 2 * i] = digits[i];
        m_bytes[m_checksumAt + 2 * i + 1] = 0;
      } else {
        m_bytes[m_checksumAt + i] = digits[i];
      }
    }
  }
  return m_bytes;
}

// ---- Reader ----

TTableTextReader::TTableTextReader(std::string_view bytes) : m_data(bytes) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) {
    m_unicode = true;
    m_base = 2;
  } else if (bytes.size() >= 2 && b(0) == 0x22 && b(1) == 0x00) {
    // Without a byte order mark, a quote followed by a zero byte shows UTF-16, since the text
    // starts with a quoted field.
    m_unicode = true;
  }
  // An odd last byte of a UTF-16 file is no character.
  m_count = m_unicode ? (bytes.size() - m_base) / 2 : bytes.size();
}

// Does not check i; callers keep it below m_count.
std::uint32_t TTableTextReader::unitAt(std::size_t i) const {
  if (!m_unicode) return static_cast<unsigned char>(m_data[i]);
  const std::size_t at = m_base + 2 * i;
  return static_cast<unsigned char>(m_data[at]) | (static_cast<std::uint32_t>(static_cast<unsigned char>(m_data[at + 1])) << 8);
}

void TTableTextReader::keep(Kept& kept, std::uint32_t u) const {
  if (m_unicode) kept.units.push_back(static_cast<char16_t>(u));
  else kept.bytes.push_back(static_cast<char>(u));
}

std::string TTableTextReader::decode(const Kept& kept) const {
  return m_unicode ? plat::Utf16ToUtf8(kept.units) : plat::ToUtf8(kept.bytes, TableCodePage());
}

// Skips whatever stands before the next quote, line breaks between fields included. False means no
// field is left.
bool TTableTextReader::open() {
  while (m_pos < m_count && unitAt(m_pos) != kQuote) ++m_pos;
  if (m_pos >= m_count) return false;
  ++m_pos;
  return true;
}

// Returns an empty string both for an empty field and when no field is left.
std::string TTableTextReader::Field() {
  if (!open()) return {};
  Kept kept;
  for (; m_pos < m_count; ++m_pos) {
    const std::uint32_t u = unitAt(m_pos);
    if (u == kQuote) break;
    m_sum += m_unicode ? (((u >> 8) | ((u & 0xFF) << 8)) & 0xFFFF) : u;
    // Characters past the limit are dropped from the text but were already summed, so a long field
    // does not upset the sum.
    if (kept.size() < kMaxFieldChars) keep(kept, u);
  }
  // At the end of the data this moves m_pos beyond m_count, which is why open() tests with >= and
  // not for equality.
  ++m_pos;  // the closing quote, then the comma
  ++m_pos;
  return decode(kept);
}

// Appends to lines without clearing it and returns the last line; with no field left, lines stays
// untouched. The length limit applies to each line, as kept is emptied at every separator.
std::string TTableTextReader::Lines(std::vector<std::string>& lines) {
  if (!open()) return {};
  const std::uint32_t sep = m_unicode ? 0x13 : 0x0D;
  Kept kept;
  std::string last;
  for (; m_pos < m_count; ++m_pos) {
    const std::uint32_t u = unitAt(m_pos);
    if (u == kQuote) break;
    m_sum += m_unicode ? (((u >> 8) | ((u & 0xFF) << 8)) & 0xFFFF) : u;
    if (u == sep) {
      lines.push_back(decode(kept));
      // A line feed is summed but not kept, so in the ANSI form "a", CR, LF, "b" gives the lines
      // "a" and "b".
      kept.clear();
    } else if (u != 0x0A && kept.size() < kMaxFieldChars) {
      keep(kept, u);
    }
  }
  ++m_pos;
  ++m_pos;
  last = decode(kept);
  lines.push_back(last);
  return last;
}

// ---- Address field ----

std::string FormatAddressField(const TAddressField& a, bool is64, bool hexOffsets) {
  std::string t = a.ModuleAddressing ? a.ModuleName + "+" : std::string();
  const int width = is64 ? 12 : 8;
  // Keeps the offset loop at index 5 or below, whatever level the field claims.
  const int levels = a.PointerLevel > 6 ? 6 : a.PointerLevel;
  // A zero offset still writes its comma, so the later offsets keep their places.
  auto offsets = [&](int from) {
    for (int k = from; k < levels; ++k)
      t += "," + offsetText(a.Offsets[k], hexOffsets || a.OffsetHex[static_cast<std::size_t>(k)]);
  };
  if (a.IsSize) {
    t += a.IsPointer ? "SP" : "S";
    t += HexDigits(a.MABlockSize, 8) + "," + HexDigits(static_cast<std::uint32_t>(a.Address)) + "h";
    offsets(0);
  } else if (a.IsPointer) {
    t += "P" + HexDigits(a.Address, width);
    // A single zero offset is left out altogether: one level gives "P00400000", while two zero
    // levels give "P00400000,,".
    if (!(levels == 1 && a.Offsets[0] == 0)) offsets(0);
  } else {
    t += HexDigits(a.Address, width);
  }
  return t;
}

TAddressField ElemAddressField(const TElem& e) {
  TAddressField a;
  a.Address = e.Addr;
  a.IsPointer = e.IsPointer;
  a.PointerLevel = e.PointerLevel;
  a.IsSize = e.IsSize;
  a.MABlockSize = e.MABlockSize;
  a.ModuleAddressing = e.ModuleAddressing;
  a.ModuleName = e.ModuleName;
  a.Offsets = e.Offset;
  a.OffsetHex = e.OffsetHex;
  return a;
}

// ---- Hot keys ----

std::string FormatHotKeyText(const TElem& e) {
  const THotKey* keys[] = {&e.FreezeKey, &e.UnFreezeKey, &e.SetValueKey1, &e.SetValueKey2, &e.AddValueKey1, &e.AddValueKey2};
  const std::string* texts[] = {&e.ForSetValue1, &e.ForSetValue2, &e.ForAddValue1, &e.ForAddValue2};
  bool any = false;
  // An entry with no key button and no value text gives an empty string instead of a row of zeros;
  // lParam alone does not count.
  for (const THotKey* k : keys) any = any || k->button != 0;
  for (const std::string* s : texts) any = any || !s->empty();
  if (!any) return "";
  std::string t;
  // Six keys of two numbers each and four texts make 16 parts, told apart only by their order.
  for (const THotKey* k : keys) t += std::to_string(k->button) + ";" + std::to_string(k->lParam) + ";";
  for (int i = 0; i < 4; ++i) {
    std::string v = *texts[i];
    // A semicolon inside a value would shift the parts after it, so it becomes a blank.
    for (char& c : v)
      if (c == ';') c = ' ';
    t += v;
    if (i < 3) t += ";";
  }
  return t;
}

// ---- Signatures ----

std::string FormatSignature(const tSignatureList& s) {
  const std::uint8_t regions = SignatureAreaMask(s);
  std::string t = s.Name + ";" + s.HEXSequence + ";" + HexDigits(s.Size) + ";";
  // A zero offset leaves its part empty, and its minus sign is not written either.
  if (s.Offset != 0) t += (s.IsMinusOffset ? "-" : "") + HexDigits(s.Offset);
  t += ";" + HexDigits(regions, 2) + ";" + (s.Auto ? "A" : "M") + ";" + (s.StaticAddressOnly ? "S" : "N") + ";" +
       s.ModuleName;
  if (s.Emulator) t += ";E";
  return t;
}

// Clears s before anything is checked, so its former content is gone even when this returns false.
bool ParseSignature(tSignatureList& s, const std::string& text) {
  s = tSignatureList{};
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto semi = text.find(';', start);
    parts.push_back(TrimBlanks(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start)));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  // Padding to nine parts lets the module name and the E mark be missing; parts beyond the ninth
  // are ignored.
  parts.resize(std::max<std::size_t>(parts.size(), 9));
  for (int i : {0, 1, 2, 4, 5, 6})
    if (parts[static_cast<std::size_t>(i)].empty()) return false;
  std::uint64_t size = 0, regions = 0, offset = 0;
  if (!ParseHexDigits(parts[2], 16, size) || !ParseHexDigits(parts[4], 16, regions) || regions > 0xFF) return false;
  std::string off = parts[3];
  if (!off.empty() && off[0] == '-') {
    // The sign is kept apart from the value: "-10" gives Offset 0x10 with IsMinusOffset set.
    s.IsMinusOffset = true;
    off.erase(0, 1);
  }
  if (!off.empty() && !ParseHexDigits(off, 16, offset)) return false;
  s.Name = parts[0];
  s.NameLower = LowerAscii(s.Name);
  s.HEXSequence = parts[1];
  s.Size = size;
  s.Offset = offset;
  SetSignatureAreas(s, static_cast<std::uint8_t>(regions));
  s.Auto = parts[5] == "A" || parts[5] == "a";
  s.StaticAddressOnly = parts[6] == "S" || parts[6] == "s";
  s.ModuleName = parts[7];
  s.ModuleNameLower = LowerAscii(s.ModuleName);
  s.Emulator = parts[8] == "E" || parts[8] == "e";
  return true;
}

// ---- Repeat escapes ----

std::string EscapeRepeat(const std::string& text) { return allDollarsThenR(text) ? "$" + text : text; }

// Takes off the one dollar EscapeRepeat put in front: "$R" gives "R" and "$$R" gives "$R". A bare
// "R", which EscapeRepeat never returns, is left as it is.
std::string UnescapeRepeat(const std::string& text) {
  return text.size() >= 2 && allDollarsThenR(text) ? text.substr(1) : text;
}

// ---- Emulator blocks ----

std::string FormatEmulPlace(const tEmulAdress& b, bool is64) {
  TAddressField a;
  a.Address = b.PointerAddr;
  a.IsPointer = b.IsPointer;
  a.PointerLevel = b.PointerLevel;
  a.IsSize = b.IsSize;
  a.MABlockSize = b.MABlockSize;
  a.ModuleAddressing = b.ModuleAddressing;
  a.ModuleName = b.ModuleName;
  a.Offsets = b.PointerOffset;
  a.OffsetHex = b.PointerOffsetHex;
  std::string t = FormatAddressField(a, is64, true);
  // A factor of 0 means none and is not written; ParseEmulPlace refuses a written 0.
  if (b.MultiAddr != 0) t += "*" + std::to_string(b.MultiAddr);
  if (b.DivideAddr != 0) t += "/" + std::to_string(b.DivideAddr);
  return t;
}

// For "P00400000,10*4/2" the loop cuts "/2", then "*4", and stops at "10" because a comma precedes
// it. Factors absent from the text leave b's values as they were, and those cut before a failure
// are already stored.
bool ParseEmulPlace(const std::string& text, tEmulAdress& b) {
  std::string f = TrimBlanks(text);
  // The factors stand at the end, in either order: cut them from the back.
  bool haveMulti = false, haveDivide = false;
  for (;;) {
    std::size_t k = f.size();
    while (k > 0 && f[k - 1] >= '0' && f[k - 1] <= '9') --k;
    if (k == 0 || (f[k - 1] != '*' && f[k - 1] != '/')) break;
    const bool multi = f[k - 1] == '*';
    // A second factor of the same kind ends the cutting and stays in the text for
    // ParseAddressField.
    if ((multi && haveMulti) || (!multi && haveDivide)) break;
    const std::string digits = f.substr(k);
    // Five digits at most keep strtoul from overflowing; the next check holds the value within 16
    // bits.
    if (digits.empty() || digits.size() > 5) return false;
    const unsigned long v = std::strtoul(digits.c_str(), nullptr, 10);
    if (v == 0 || v > 0xFFFF) return false;
    (multi ? b.MultiAddr : b.DivideAddr) = static_cast<std::uint16_t>(v);
    (multi ? haveMulti : haveDivide) = true;
    f.erase(k - 1);
  }
  // Compared after the factors are cut, so "00000000*2" counts as zero too.
  b.IsZero = f == "00000000";
  const TAddressField a = ParseAddressField(f, true);
  b.BegPCAdr = static_cast<UIntPtr>(a.Address);
  b.IsPointer = a.IsPointer;
  b.PointerLevel = a.PointerLevel;
  b.IsSize = a.IsSize;
  b.MABlockSize = static_cast<UIntPtr>(a.MABlockSize);
  b.ModuleAddressing = a.ModuleAddressing;
  b.ModuleName = a.ModuleName;
  b.PointerOffset = a.Offsets;
  b.PointerOffsetHex = a.OffsetHex;
  return true;
}
