#pragma once
// The runtime's conversion error for a text that is not a number. Nothing
// below the GUI catches it: it ends the operation, and the application's
// event filter shows its text in an error box.
#include <cstdint>
#include <stdexcept>
#include <string>

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& text)
      : std::runtime_error("'" + text + "' is not a valid integer value") {}
};

// Strict readers of a whole number field; anything else (also an empty
// text, or a value beyond 32 bits) throws EConvertError naming the text.
// Blanks around the number are allowed.
std::uint32_t StrToHex32(const std::string& text);
std::uint32_t StrToDec32(const std::string& text);
