#pragma once
// The two float formats that have no C++ type of their own on x86-64: the
// 6-byte real (exponent byte with bias 129, 39-bit fraction, sign in the top
// bit of byte 5) and the x87 80-bit extended real. All conversions are done
// in integer code, so they give the same bytes whatever rounding mode a scan
// kernel left on the calling thread.
#include <cstdint>
#include <stdexcept>

// The runtime's "Floating point overflow" error. Nothing below the GUI
// catches it: it ends the operation and the application shows its text.
class EOverflow : public std::runtime_error {
 public:
  EOverflow() : std::runtime_error("Floating point overflow") {}
};

// Exponent byte 0 gives +0.0; otherwise exact.
double Real48ToDouble(const std::uint8_t src[6]);
// Rounds the fraction half away from zero. Values too large for the format
// (infinities and NaNs included) throw EOverflow; values too small for it give
// six zero bytes.
void DoubleToReal48(double value, std::uint8_t dst[6]);

// The 6-byte real of a 10-byte one: its 64-bit significand rounded to 40
// bits, half away from zero on the highest bit dropped alone (so a value
// cut toward zero at 64 bits rounds as the number it was cut from); a carry
// raises the exponent. Too small (zero and denormals included) gives six
// zero bytes; too large (infinities and NaNs included) leaves dst alone and
// gives false.
bool Extended80ToReal48(const std::uint8_t src[10], std::uint8_t dst[6]);

// Exact: every double has an extended form.
void DoubleToExtended80(double value, std::uint8_t dst[10]);
// Rounds the significand to nearest, ties to even, as the x87 unit stores a
// double under its default control word; results below the normal range go
// gradually to denormals or zero. Encodings the x87 unit rejects (unnormals,
// pseudo-NaNs, pseudo-infinities) give a NaN. False, with *out = 0, when the
// magnitude is beyond the double range.
bool Extended80ToDouble(const std::uint8_t src[10], double* out);
// Convenience form: the double, or 0 on overflow.
double Extended80ToDouble(const std::uint8_t src[10]);

// Bit tests of the 10-byte form.
bool Extended80IsSpecial(const std::uint8_t src[10]);  // exponent all ones

// The kinds of 80-bit pattern. The x87 unit takes zeros, normals, denormals
// and pseudo-denormals (exponent 0, integer bit set) as numbers, infinities
// and NaNs (exponent all ones, integer bit set) as such, and rejects the
// rest: unnormals (a middle exponent without the integer bit; pseudo-zeros
// among them), pseudo-infinities and pseudo-NaNs (exponent all ones without it).
enum class TExt80Kind : std::uint8_t {
  Zero,
  Normal,
  Denormal,
  PseudoDenormal,
  Unnormal,
  Infinity,
  PseudoInfinity,
  NaN,
  PseudoNaN,
};
TExt80Kind Extended80Kind(const std::uint8_t src[10]);

// The 10-byte form and the C++ long double (the x87 format on both widths):
// a plain copy of the ten significant bytes.
long double Extended80ToLongDouble(const std::uint8_t src[10]);
void LongDoubleToExtended80(long double value, std::uint8_t dst[10]);
