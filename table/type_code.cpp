/*
 * Turns a type id, size, byte order and encoding into a short text code and back. ParseTypeCode
 * peels off the prefix and the letter, then reads a number and, after a comma, an encoding;
 * FormatTypeCode joins the same parts. Both rely on one numbering of ids: 1 to 5 for i, 6 to 9 for
 * f, 10, 11 and 12 for t, s and p, 24 for e and 25 for c.
 */
#include "table/type_code.h"

#include <charconv>

#include "core/encodings.h"
#include "core/value_types.h"

namespace {

// The number must fill the whole text and fit 32 bits: "4x", "-1" and "" fail.
bool decimal(const std::string& text, std::uint32_t& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return !text.empty() && ec == std::errc() && p == end;
}

std::uint8_t encodingNamed(const std::string& name) {
  if (name == "1" || name == "2" || name == "3") return static_cast<std::uint8_t>(name[0] - '0');
  // An unknown name keeps encoding 1; of two equal names the later one wins.
  std::uint8_t found = 1;
  for (int n = 1; n <= EncodingCount; ++n)
    if (Encodings[static_cast<std::size_t>(n)] && Encodings[static_cast<std::size_t>(n)]->Name.str() == name)
      found = static_cast<std::uint8_t>(n);
  return found;
}

}  // namespace

bool ParseTypeCode(const std::string& Code, std::uint8_t& Id, std::uint32_t& Size, bool& Reverse,
                   std::uint8_t& Encoding) {
  Id = 1;
  Size = 1;
  Reverse = false;
  Encoding = 1;
  if (Code.size() < 2) return false;
  std::string rest = Code;
  if (rest[0] == 'r' || rest[0] == 'n') {
    Reverse = rest[0] == 'r';
    rest.erase(0, 1);
  } else if (rest[0] != 'e') {
    return false;
  }
  const char letter = rest[0];
  const std::string body = rest.substr(1);
  std::uint32_t n = 0;
  switch (letter) {
    case 'i':
    case 'f': {
      if (!decimal(body, n)) return false;
      // The table gives the size, not the text: "ni5" becomes id 4 with TypeSize[4].
      if (letter == 'i')
        Id = n == 1 ? 1 : n == 2 ? 2 : n == 3 ? 3 : n == 8 ? 5 : 4;
      else
        Id = n == 6 ? 7 : n == 8 ? 8 : n == 10 ? 9 : 6;
      Size = TypeSize[Id];
      return true;
    }
    case 't':
    case 's':
    case 'p':
    case 'c':
    case 'e': {
      const auto comma = body.find(',');
      if (!decimal(body.substr(0, comma), n)) return false;
      Size = n;
      if (comma != std::string::npos) Encoding = encodingNamed(body.substr(comma + 1));
      Id = letter == 't' ? 10 : letter == 's' ? 11 : letter == 'p' ? 12 : letter == 'c' ? 25 : 24;
      // A gap has no byte order: written without a prefix, it reads back the same.
      if (Id == 24) Reverse = false;
      return true;
    }
    default:
      Size = TypeSize[1];
      return true;
  }
}

std::string FormatTypeCode(std::uint8_t Id, std::uint64_t Size, bool Reverse, std::uint8_t Encoding) {
  if (Id == 24) return "e" + std::to_string(Size);
  std::string code = Reverse ? "r" : "n";
  if (Id >= 1 && Id <= 5) return code + "i" + std::to_string(TypeSize[Id]);
  if (Id >= 6 && Id <= 9) return code + "f" + std::to_string(TypeSize[Id]);
  if (Id == 25) return code + "c" + std::to_string(Size);
  code += Id == 10 ? "t" : Id == 11 ? "s" : "p";
  code += std::to_string(Size);
  // Encoding 1 is what the parser assumes without a comma, so it is left out.
  if (Encoding == 2 || Encoding == 3)
    code += "," + std::to_string(Encoding);
  else if (Encoding != 1 && Encoding <= EncodingCount && Encodings[Encoding])
    code += "," + Encodings[Encoding]->Name.str();
  return code;
}
