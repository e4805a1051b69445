#include "runtime/number_item.h"

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/run_time_error.h"

namespace duskave {

namespace {

constexpr std::uint64_t kCurrencyLimit = 9223372036854775807ULL;  // 922337203685477.5807 x 10^4
constexpr int kSignificantDigits = 19;
// Exponents are kept within this bound while they are accumulated; beyond it every non-zero
// significand overflows or vanishes all the same.
constexpr long kExponentBound = 1000000;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int radixDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 99;
}

NumberItemResult failure(ErrorCode code) { return NumberItemResult{0.0f, code}; }

// Whether an integer of the given magnitude and sign fits the signed range of `bits` bits.
bool fitsSigned(std::uint64_t magnitude, bool negative, int bits) {
  const std::uint64_t positiveLimit = (std::uint64_t{1} << (bits - 1)) - 1;
  return magnitude <= positiveLimit + (negative ? 1 : 0);
}

// "&H", "&O" or "&" followed by octal digits; `i` stands after the "&".
NumberItemResult convertRadix(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  unsigned base = 8;
  if (i < n && (s[i] == 'H' || s[i] == 'h')) {
    base = 16;
    ++i;
  } else if (i < n && (s[i] == 'O' || s[i] == 'o')) {
    ++i;
  }
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  std::uint64_t bitsValue = 0;
  bool tooWide = false;
  for (; i < n; ++i) {
    const int digit = radixDigit(s[i]);
    if (digit >= static_cast<int>(base)) break;
    bitsValue = bitsValue * base + static_cast<unsigned>(digit);
    if (bitsValue > 0xFFFFFFFFULL) {
      tooWide = true;
      bitsValue &= 0xFFFFFFFFULL;  // keeps the arithmetic bounded; the item fails anyway
    }
  }
  if (tooWide) return failure(kOverflow);

  std::int64_t value = bitsValue <= 0xFFFF
                           ? static_cast<std::int16_t>(static_cast<std::uint16_t>(bitsValue))
                           : static_cast<std::int32_t>(static_cast<std::uint32_t>(bitsValue));
  if (negative) value = -value;

  if (i < n) {
    const std::uint64_t magnitude =
        value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
    if (s[i] == '%' && !fitsSigned(magnitude, value < 0, 16)) return failure(kTypeMismatch);
    if (s[i] == '&' && !fitsSigned(magnitude, value < 0, 32)) return failure(kTypeMismatch);
  }
  return NumberItemResult{value == 0 ? 0.0f : static_cast<float>(value), kNoError};
}

NumberItemResult convertDecimal(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  auto skipBlanks = [&] {
    while (i < n && isBlank(s[i])) ++i;
  };

  bool negative = false;
  skipBlanks();
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }

  // The significand: the first 19 significant digits, exactly; `scale` is the power of ten
  // that the digits' places give it (dropped integer digits count up, fraction digits down).
  std::uint64_t significand = 0;
  int significantDigits = 0;
  long scale = 0;
  // For the type suffixes: the exact value of all digits, while it fits in 64 bits.
  std::uint64_t exact = 0;
  bool exactTooLarge = false;
  bool sawPoint = false;
  int fractionDigits = 0;

  for (;;) {
    skipBlanks();
    if (i >= n) break;
    const char c = s[i];
    if (isDigit(c)) {
      const unsigned digit = static_cast<unsigned>(c - '0');
      if (sawPoint) ++fractionDigits;
      if (significantDigits == 0 && digit == 0) {
        if (sawPoint && scale > -kExponentBound) --scale;
      } else if (significantDigits < kSignificantDigits) {
        significand = significand * 10 + digit;
        ++significantDigits;
        if (sawPoint) --scale;
      } else if (!sawPoint && scale < kExponentBound) {
        ++scale;
      }
      if (!exactTooLarge && (__builtin_mul_overflow(exact, 10u, &exact) ||
                             __builtin_add_overflow(exact, digit, &exact))) {
        exactTooLarge = true;
      }
      ++i;
    } else if (c == '.' && !sawPoint) {
      sawPoint = true;
      ++i;
    } else {
      break;
    }
  }

  bool sawExponent = false;
  long exponent = 0;
  if (i < n && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    sawExponent = true;
    ++i;
    skipBlanks();
    bool exponentNegative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
      exponentNegative = s[i] == '-';
      ++i;
    }
    for (;;) {
      skipBlanks();
      if (i >= n || !isDigit(s[i])) break;
      exponent = exponent * 10 + (s[i] - '0');
      if (exponent > kExponentBound) exponent = kExponentBound;
      ++i;
    }
    if (exponentNegative) exponent = -exponent;
  }

  // The value: the exact decimal significand x 10^power, correctly rounded to double by strtod
  // (round to nearest, ties to even), then to single by the conversion (the same rule).
  float value = 0.0f;
  if (significand != 0) {
    long power = scale + exponent;
    if (power > 2 * kExponentBound) power = 2 * kExponentBound;
    if (power < -2 * kExponentBound) power = -2 * kExponentBound;
    char text[48];
    std::snprintf(text, sizeof text, "%" PRIu64 "e%ld", significand, power);
    const double asDouble = std::strtod(text, nullptr);
    if (!(asDouble < DBL_MAX)) return failure(kOverflow);
    value = static_cast<float>(asDouble);
    if (std::isinf(value)) return failure(kOverflow);
    if (negative && value != 0.0f) value = -value;
  }

  if (i < n) {
    const char suffix = s[i];
    if (suffix == '%' || suffix == '&') {
      if (sawPoint || sawExponent || exactTooLarge ||
          !fitsSigned(exact, negative, suffix == '%' ? 16 : 32)) {
        return failure(kTypeMismatch);
      }
    } else if (suffix == '@') {
      std::uint64_t scaled = exact;
      bool tooLarge = exactTooLarge || sawExponent || fractionDigits > 4;
      for (int k = fractionDigits; k < 4 && !tooLarge; ++k) {
        tooLarge = __builtin_mul_overflow(scaled, 10u, &scaled);
      }
      if (tooLarge || scaled > kCurrencyLimit + (negative ? 1 : 0)) return failure(kTypeMismatch);
    }
  }
  return NumberItemResult{value, kNoError};
}

}  // namespace

NumberItemResult convertNumberItem(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n')) ++i;
  if (i < bytes.size() && bytes[i] == '&') return convertRadix(bytes, i + 1);
  return convertDecimal(bytes, i);
}

float numberItemValue(std::string_view bytes) {
  const NumberItemResult result = convertNumberItem(bytes);
  if (result.error != kNoError) raiseError(result.error);
  return result.value;
}

}  // namespace duskave
