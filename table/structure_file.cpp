/*
 * Turns the bytes of a structure file into a list of elements. ReadStructureFileLines loads a
 * bounded block and hands it to ParseStructureText, which joins byte pairs into UTF-16 units, cuts
 * lines and passes each to takeLine. A line takeLine refuses is dropped without ending the read or
 * reporting an error.
 */
#include "table/structure_file.h"

#include <fstream>

#include "platform/codepage.h"
#include "table/type_code.h"

namespace {

constexpr char16_t kQuote = u'"';
const std::u16string_view kSeparator = u"\",\"";

bool takeLine(std::u16string_view line, TStructureFileLine& out) {
  // Ten is the length of a line with a one-character code, a one-character name and an empty
  // value, as in "4","x","".
  if (line.size() < 10 || line.size() > kMaxStructureLineChars) return false;
  if (line.front() != kQuote || line.back() != kQuote) return false;
  // Positions are full-width: long codes and names split where they should.
  const std::size_t first = line.find(kSeparator, 1);
  if (first == std::u16string_view::npos) return false;
  const std::size_t restAt = first + kSeparator.size();
  const std::size_t second = line.find(kSeparator, restAt);
  if (second == std::u16string_view::npos) return false;
  const std::size_t valueAt = second + kSeparator.size();
  // The closing quote may be the last quote of the second separator.
  const std::size_t valueEnd = line.size() - 1;
  if (!ParseTypeCode(plat::Utf16ToUtf8(line.substr(1, first - 1)), out.Id, out.Size, out.Reverse,
                     out.Encoding))
    return false;
  out.Name = plat::Utf16ToUtf8(line.substr(restAt, second - restAt));
  // For the line "4","abc"," valueAt is 11 and valueEnd is 10, so the value is empty.
  out.Value = valueAt <= valueEnd ? plat::Utf16ToUtf8(line.substr(valueAt, valueEnd - valueAt))
                                  : std::string();
  return true;
}

}  // namespace

std::vector<TStructureFileLine> ParseStructureText(std::string_view bytes) {
  std::vector<TStructureFileLine> lines;
  if (bytes.size() > kMaxStructureFileBytes) bytes = bytes.substr(0, kMaxStructureFileBytes);
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // An odd last byte is dropped. The unsigned casts keep a low byte such as 80h from
  // sign-extending into the high half.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8));
  std::u16string_view rest(text);
  if (!rest.empty() && rest.front() == u'\uFEFF') rest.remove_prefix(1);
  while (!rest.empty() && lines.size() < kMaxStructureElements) {
    const std::size_t end = rest.find_first_of(u"\r\n");
    const std::u16string_view line = rest.substr(0, end);
    if (line.empty()) break;
    if (end == std::u16string_view::npos) {
      rest = {};
    } else {
      // CR LF must go as one line end; otherwise its LF would read as an empty line and stop the
      // loop.
      const bool crlf = rest[end] == u'\r' && end + 1 < rest.size() && rest[end + 1] == u'\n';
      rest.remove_prefix(end + (crlf ? 2 : 1));
    }
    TStructureFileLine entry;
    if (takeLine(line, entry)) lines.push_back(std::move(entry));
  }
  return lines;
}

bool ReadStructureFileLines(const std::string& path, std::vector<TStructureFileLine>& lines) {
  lines.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes(kMaxStructureFileBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is normal here; only badbit
  // counts as a failed read.
  if (in.bad()) return false;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  lines = ParseStructureText(bytes);
  return true;
}
