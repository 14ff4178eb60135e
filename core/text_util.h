#pragma once
// Small text helpers of the program's own file readers.
#include <cstddef>
#include <cstdint>
#include <string>

// Removes blanks and control characters at both ends (bytes up to 0x20).
std::string TrimBlanks(const std::string& s);
// A plain decimal number as typed: a sign, digits with at most one point,
// an exponent ("-12", "2.5", "1e999"), however large; no blanks around it.
bool IsPlainDecimal(const std::string& t);
// Lower case of the ASCII letters; other bytes (UTF-8 sequences) stay.
std::string LowerAscii(std::string s);
// The value of a hexadecimal digit, or -1.
int HexDigitValue(char c);
// A number of 1 to maxDigits hexadecimal digits and nothing else.
bool ParseHexDigits(const std::string& t, std::size_t maxDigits, std::uint64_t& out);
// Upper-case hexadecimal digits of v, zero-padded to at least minDigits.
std::string HexDigits(std::uint64_t v, int minDigits = 1);
// A chain offset as the user reads it: decimal, or upper-case hexadecimal
// with the sign in front and a trailing "h" ("-1Ah").
std::string OffsetText(std::int32_t offset, bool hex);
// Text from another program (a window's title) shown on one line: every
// control character, line or paragraph separator and direction mark
// becomes a blank, a byte that is no UTF-8 becomes U+FFFD, and beyond
// maxChars characters it is cut and ends in "...".
std::string OneLineText(const std::string& s, std::size_t maxChars);
// How many characters of a window's title or a process's name the process
// box and the questions about a process show.
inline constexpr std::size_t kShownTitleChars = 80;
// A text the user typed (or a file held), quoted in a message that refuses
// it: on one line, cut to kQuotedTextChars characters with "..." (a number
// of 300 digits would fill the message over several lines).
inline constexpr std::size_t kQuotedTextChars = 40;
std::string QuotedText(const std::string& text);
