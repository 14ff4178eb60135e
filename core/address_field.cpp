#include "core/address_field.h"

#include <cctype>
#include <limits>
#include <vector>

#include "core/build_width.h"
#include "core/text_util.h"
#include "core/value_parser.h"

namespace {

// Hexadecimal digits from the start, as wide as the build's addresses; stops
// at the first character that is no digit or that would overflow.
std::uint64_t leadingHex(const std::string& s) {
  UIntPtr v = 0;
  for (char c : s) {
    int d = HexDigitValue(c);
    if (d < 0 || v > (std::numeric_limits<UIntPtr>::max() >> 4)) break;
    v = static_cast<UIntPtr>((v << 4) | static_cast<UIntPtr>(d));
  }
  return v;
}

// One offset piece as a value text; an empty or unreadable piece is 0. The
// parser's slots are left alone (a table may load between parsing a search
// value and using it).
std::int64_t evalPiece(const std::string& piece, bool hex) {
  std::string t;
  for (char c : piece)
    if (c != ' ') t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t.empty()) return 0;
  TTypeFlags flags{};
  flags[5] = true;  // the 8-byte integer only: no float form can overflow
  SubResultCount = 0;
  TParsedValue v = EvaluateExpression(t, flags, hex ? TInputBase::Hexadecimal : TInputBase::Decimal);
  return flags[5] ? v.IntValue : 0;
}

bool endsInH(const std::string& s) {
  std::string t = TrimBlanks(s);
  return !t.empty() && (t.back() == 'h' || t.back() == 'H');
}

}  // namespace

TAddressField ParseAddressField(const std::string& Text, bool HexDefault) {
  TAddressField f;
  std::string text = Text;
  // The module prefix ends at the last "+" before the first comma: module
  // names may hold "+" themselves (libstdc++.so.6), the rest never does.
  const auto comma = text.find(',');
  const auto plus = comma == 0 ? std::string::npos : text.rfind('+', comma == std::string::npos ? comma : comma - 1);
  if (plus != std::string::npos) {
    f.ModuleName = text.substr(0, plus);
    f.ModuleAddressing = true;
    text.erase(0, plus + 1);
  }
  if (!text.empty() && (text[0] == 'S' || text[0] == 's')) {
    f.IsSize = true;
    text.erase(0, 1);
    if (!text.empty() && (text[0] == 'P' || text[0] == 'p')) {
      f.IsPointer = true;
      text.erase(0, 1);
    }
  } else if (!text.empty() && (text[0] == 'P' || text[0] == 'p')) {
    f.IsPointer = true;
    text.erase(0, 1);
  } else {
    f.Address = leadingHex(text);
    return f;
  }

  // The number, then one piece per offset.
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    auto next = text.find(',', start);
    pieces.push_back(text.substr(start, next == std::string::npos ? std::string::npos : next - start));
    if (next == std::string::npos) break;
    start = next + 1;
  }
  const std::uint64_t number = leadingHex(pieces[0]);
  std::vector<std::int64_t> values;
  std::vector<bool> hexFlags;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const bool marked = endsInH(pieces[i]);
    values.push_back(evalPiece(pieces[i], !marked && HexDefault && i == 1));
    hexFlags.push_back(marked);
  }
  if (values.empty()) {  // no comma: one level with offset 0
    values.push_back(0);
    hexFlags.push_back(false);
  }

  if (f.IsSize) {
    // The first piece is the address inside the block (32-bit); the rest
    // move down one place.
    f.MABlockSize = number;
    f.Address = static_cast<std::uint32_t>(values.front());
    values.erase(values.begin());
    hexFlags.erase(hexFlags.begin());
    if (f.IsPointer && values.empty()) {
      values.push_back(0);
      hexFlags.push_back(false);
    }
  } else {
    f.Address = number;
  }
  const std::size_t levels = values.size() < 6 ? values.size() : 6;
  f.PointerLevel = static_cast<std::uint8_t>(levels);
  for (std::size_t i = 0; i < levels; ++i) {
    f.Offsets[static_cast<int>(i)] = static_cast<std::int32_t>(static_cast<std::uint32_t>(values[i]));
    f.OffsetHex[i] = hexFlags[i];
  }
  return f;
}

