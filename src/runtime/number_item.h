// The value of a number item: the bytes that readNumberItem collected
// turned into a single-precision number. Pure: no channel, no host, no state.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/run_time_error.h"

namespace duskave {

// The outcome of a conversion: the value, or the error (kOverflow, kTypeMismatch) that the item
// raises; kNoError when the conversion succeeds.
struct NumberItemResult {
  float value = 0.0f;
  ErrorCode error = kNoError;
};

// Converts the collected bytes of a number item:
// - leading spaces, tabs and LFs are skipped;
// - "&H" (hexadecimal), "&O" and "&" followed by anything else (octal), an optional sign, up to
//   32 bits of digits (more fail with kOverflow), read as a signed 16-bit value when the upper
//   16 bits are 0 (&HFFFF is -1) and as a signed 32-bit value otherwise;
// - otherwise decimal: sign, digits with at most one ".", an exponent "E" or "D" with sign and
//   digits; spaces, tabs, LFs and CRs among these characters are ignored; the first 19
//   significant digits count, later ones only scale; the exact value of those digits is
//   rounded to double and then to single precision, ties to even both times;
// - a type suffix right after the number (blanks ignored as within it): "!" and "#" accepted,
//   "%" a whole number without "." or exponent in -32,768..32,767, "&" the same in the signed
//   32-bit range, "@" no exponent, at most four digits after the "." and a magnitude of at most
//   922,337,203,685,477.5807 (the currency range); otherwise kTypeMismatch;
// - anything else after the number is ignored; no digits at all gives 0;
// - a magnitude of at least the largest double, or beyond single precision, fails with
//   kOverflow;
//   values too small for single precision give 0 (zero is always +0).
NumberItemResult convertNumberItem(std::string_view bytes) noexcept;

// The same, raising the error as a RunTimeError at the current call site.
float numberItemValue(std::string_view bytes);

}  // namespace duskave
