#include "runtime/number_item.h"

#include <algorithm>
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

// The collected bytes as the decimal form reads them: the blanks among its characters (spaces,
// tabs, LFs and CRs) are passed over wherever they stand.
class DecimalText {
 public:
  DecimalText(std::string_view bytes, std::size_t from) : bytes_(bytes), at_(from) {}

  // The next character that is no blank; 0 at the end, which is no character of the form.
  char peek() {
    while (at_ < bytes_.size() && isBlank(bytes_[at_])) ++at_;
    return at_ < bytes_.size() ? bytes_[at_] : '\0';
  }
  void advance() { ++at_; }

 private:
  std::string_view bytes_;
  std::size_t at_;
};

// The digits of the significand and its point, as they come.
struct DecimalDigits {
  // The first 19 significant digits, exactly; `scale` is the power of ten that the digits'
  // places give them (dropped integer digits count up, fraction digits down).
  std::uint64_t significand = 0;
  int significantDigits = 0;
  long scale = 0;
  // For the type suffixes: the exact value of all digits, while it fits in 64 bits.
  std::uint64_t exact = 0;
  bool exactTooLarge = false;
  bool sawPoint = false;
  int fractionDigits = 0;

  void add(unsigned digit) {
    if (sawPoint) ++fractionDigits;
    if (significantDigits == 0 && digit == 0) {
      // A leading zero is no significant digit; after the point it still takes a place.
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
  }
};

struct DecimalExponent {
  bool present = false;
  long value = 0;  // kept within kExponentBound either way
};

// An optional "+" or "-"; true for "-".
bool takeSign(DecimalText& text) {
  const char c = text.peek();
  if (c != '+' && c != '-') return false;
  text.advance();
  return c == '-';
}

// Digits with at most one ".".
DecimalDigits takeDigits(DecimalText& text) {
  DecimalDigits digits;
  for (;; text.advance()) {
    const char c = text.peek();
    if (isDigit(c)) {
      digits.add(static_cast<unsigned>(c - '0'));
    } else if (c == '.' && !digits.sawPoint) {
      digits.sawPoint = true;
    } else {
      return digits;
    }
  }
}

// An exponent: "E" or "D" (either case), a sign and digits.
DecimalExponent takeExponent(DecimalText& text) {
  DecimalExponent exponent;
  const char mark = text.peek();
  if (mark != 'E' && mark != 'e' && mark != 'D' && mark != 'd') return exponent;
  exponent.present = true;
  text.advance();
  const bool negative = takeSign(text);
  for (char c = text.peek(); isDigit(c); c = text.peek()) {
    exponent.value = std::min(exponent.value * 10 + (c - '0'), kExponentBound);
    text.advance();
  }
  if (negative) exponent.value = -exponent.value;
  return exponent;
}

// The value: the exact decimal significand x 10^power, correctly rounded to double by strtod
// (round to nearest, ties to even), then to single by the conversion (the same rule).
NumberItemResult roundToSingle(const DecimalDigits& digits, long exponent, bool negative) {
  if (digits.significand == 0) return NumberItemResult{0.0f, kNoError};
  const long power = std::clamp(digits.scale + exponent, -2 * kExponentBound, 2 * kExponentBound);
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 "e%ld", digits.significand, power);
  const double asDouble = std::strtod(text, nullptr);
  if (!(asDouble < DBL_MAX)) return failure(kOverflow);
  float value = static_cast<float>(asDouble);
  if (std::isinf(value)) return failure(kOverflow);
  if (negative && value != 0.0f) value = -value;
  return NumberItemResult{value, kNoError};
}

// The "@" suffix: no exponent, at most four digits after the point, within the currency range.
bool fitsCurrency(const DecimalDigits& digits, bool sawExponent, bool negative) {
  if (digits.exactTooLarge || sawExponent || digits.fractionDigits > 4) return false;
  std::uint64_t scaled = digits.exact;
  for (int k = digits.fractionDigits; k < 4; ++k) {
    if (__builtin_mul_overflow(scaled, 10u, &scaled)) return false;
  }
  return scaled <= kCurrencyLimit + (negative ? 1 : 0);
}

// The character right after the number, as a type suffix: "%" and "&" ask for a whole number
// without point or exponent in their range, "@" for the currency range; anything else asks for
// nothing.
ErrorCode suffixError(char suffix, const DecimalDigits& digits, bool sawExponent, bool negative) {
  if (suffix == '%' || suffix == '&') {
    const bool whole = !digits.sawPoint && !sawExponent && !digits.exactTooLarge;
    const bool fits = whole && fitsSigned(digits.exact, negative, suffix == '%' ? 16 : 32);
    return fits ? kNoError : kTypeMismatch;
  }
  if (suffix == '@' && !fitsCurrency(digits, sawExponent, negative)) return kTypeMismatch;
  return kNoError;
}

NumberItemResult convertDecimal(std::string_view bytes, std::size_t from) {
  DecimalText text(bytes, from);
  const bool negative = takeSign(text);
  const DecimalDigits digits = takeDigits(text);
  const DecimalExponent exponent = takeExponent(text);
  const NumberItemResult result = roundToSingle(digits, exponent.value, negative);
  if (result.error != kNoError) return result;
  const ErrorCode suffix = suffixError(text.peek(), digits, exponent.present, negative);
  return suffix == kNoError ? result : failure(suffix);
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
