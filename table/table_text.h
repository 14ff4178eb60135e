#pragma once
// The pieces of the table's text file: quoted fields with their running
// checksum, and the text forms of an entry's address, hot keys and of a byte
// signature. The file itself is table/table_file.h.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/address_field.h"
#include "table/field_text.h"
#include "table/table_info.h"

struct TElem;

// The fixed start of the running checksum, the same for writer and reader.
inline constexpr std::uint32_t kTableChecksumSeed = 0x4B565154u;

// The 8-bit code page of table files that are not UTF-16: the program's ANSI
// code page (platform/codepage.h: CP1252 unless the locale is Cyrillic, and
// set with plat::SetCodePages).
const std::string& TableCodePage();

// Writes fields in the file's encoding: a comma between two fields, an inner
// double quote as an apostrophe, every written character added to the sum.
class TTableTextWriter {
 public:
  explicit TTableTextWriter(bool unicode);
  // WriteQuotedField.
  void Field(const std::string& text);
  // WriteQuotedLines: the lines joined by CR (8-bit) or U+0013 (UTF-16).
  void Lines(const std::vector<std::string>& lines);
  // The checksum field: eight NULs now, the digits put over them by Finish.
  void ChecksumField();
  // The sum as 8 upper-case hexadecimal digits in the checksum field.
  const std::string& Finish();
  std::uint32_t Sum() const { return m_sum; }
  // An 8-bit writer met a character its code page lacks (written as '?').
  bool Lossy() const { return m_lossy; }

 private:
  void open();
  void unit(std::uint32_t u);
  void text(const std::string& utf8);
  bool m_unicode;
  bool m_lossy = false;
  bool m_first = true;
  std::uint32_t m_sum = kTableChecksumSeed;
  std::size_t m_checksumAt = std::string::npos;  // byte of the first digit
  std::string m_bytes;
};

// Reads fields: skips to the next double quote, takes the text up to the
// following one, then skips one character. Encoding from the first two bytes.
// It reads the caller's bytes in place: they must outlive the reader.
class TTableTextReader {
 public:
  explicit TTableTextReader(std::string_view bytes);
  bool Unicode() const { return m_unicode; }
  bool AtEnd() const { return m_pos >= m_count; }
  // ReadQuotedField: at most kMaxFieldChars kept, every character summed;
  // past the end of the data an empty text.
  std::string Field();
  // A multi-line field into lines (line feeds dropped); returns the last line.
  std::string Lines(std::vector<std::string>& lines);
  std::uint32_t Sum() const { return m_sum; }
  void SetSum(std::uint32_t sum) { m_sum = sum; }

 private:
  std::uint32_t unitAt(std::size_t i) const;
  // The kept characters of a field: bytes of an 8-bit file, else UTF-16 units.
  struct Kept {
    std::string bytes;
    std::u16string units;
    std::size_t size() const { return bytes.size() + units.size(); }
    void clear() {
      bytes.clear();
      units.clear();
    }
  };
  void keep(Kept& kept, std::uint32_t u) const;
  std::string decode(const Kept& kept) const;
  // Moves past the opening quote; false at the end of the data.
  bool open();
  std::string_view m_data;
  bool m_unicode = false;
  std::size_t m_base = 0;   // byte of the first character
  std::size_t m_count = 0;  // characters
  std::size_t m_pos = 0;
  std::uint32_t m_sum = kTableChecksumSeed;
};

// The address text of an entry or an emulator block. is64: plain addresses
// with 12 digits, else 8. hexOffsets: every offset written hexadecimal.
std::string FormatAddressField(const TAddressField& a, bool is64, bool hexOffsets = false);
// The address recipe of an entry.
TAddressField ElemAddressField(const TElem& e);

// The hot-key text of an entry: empty without keys and value texts, else 16
// parts joined by ";".
std::string FormatHotKeyText(const TElem& e);

// The text of one signature, and its reading (false: dropped).
std::string FormatSignature(const tSignatureList& s);
bool ParseSignature(tSignatureList& s, const std::string& text);

// A text that the repeat mark would hide: "R" (and "$R", "$$R", ...) gets one
// more "$" in front; UnescapeRepeat takes one off again.
std::string EscapeRepeat(const std::string& text);
std::string UnescapeRepeat(const std::string& text);

// The PC place of an emulator block in a table file: the address field with
// hexadecimal offsets, then "*" multiplier and "/" divisor when not 0.
std::string FormatEmulPlace(const tEmulAdress& b, bool is64);
// Reads it back; the factors may come in either order ("*2/3", "/3*2").
// False for a factor that is no number of 1 to 65535.
bool ParseEmulPlace(const std::string& text, tEmulAdress& b);
