/*
 * Checks the conversion of a number item's bytes to a single-precision value or an error code,
 * from tables of rows that gtest runs as separate tests sharing no state. Rows that convert go
 * through convertNumberItem and must match bit for bit. Rows that fail go through both
 * convertNumberItem, which returns the code in its result, and numberItemValue, which raises it,
 * so the two entry points are held to the same codes.
 */
#include "runtime/number_item.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "support/printable_bytes.h"
#include "support/run_time_errors.h"

namespace duskave {
namespace {

struct ValueCase {
  std::string bytes;
  float value;
};

using testing::printable;

// The float's bits, so that +0 and -0 and every last bit are told apart.
std::uint32_t bits(float value) {
  std::uint32_t b;
  // Copying the bytes is defined behaviour, where reading the float through an integer pointer
  // would break the aliasing rules.
  std::memcpy(&b, &value, sizeof b);
  return b;
}

class NumberItemValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(NumberItemValue, GivesTheValue) {
  const ValueCase& c = GetParam();
  const NumberItemResult result = convertNumberItem(c.bytes);
  EXPECT_EQ(result.error, kNoError) << printable(c.bytes);
  // Comparing with == would let -0 pass for +0; here "-0" and "-1E-50" must give a positive zero.
  EXPECT_EQ(bits(result.value), bits(c.value))
      << printable(c.bytes) << " gave " << result.value << ", expected " << c.value;
}

// Text that begins no number gives 0 without an error, and text after a number is ignored: "12abc"
// is 12. D marks an exponent just as E does, in either case.
INSTANTIATE_TEST_SUITE_P(MixedForms, NumberItemValue,
                         ::testing::Values(ValueCase{"abc", 0.0f}, ValueCase{"12abc", 12.0f},
                                           ValueCase{"1E3", 1000.0f}, ValueCase{"1D3", 1000.0f},
                                           ValueCase{"1e3", 1000.0f}, ValueCase{"1d3", 1000.0f},
                                           ValueCase{"-.5", -0.5f}, ValueCase{"&H10", 16.0f},
                                           ValueCase{"&HFFFF", -1.0f}, ValueCase{"", 0.0f},
                                           ValueCase{"80", 80.0f}, ValueCase{"14", 14.0f},
                                           ValueCase{"14.5", 14.5f}));

// An exponent mark without digits is dropped, so "1E+" is 1, and values too small for a single
// become 0 instead of failing. The exponent has to be combined with the digits' places before
// scaling: in the row with 400 zeros after the point the 1 stands for 10^-401, and E401 brings it
// back to 1, though 10^-401 alone would vanish even in a double. The "@" limits are those of a
// signed 64-bit count of ten-thousandths: 922337203685477.5807 is 2^63 - 1 of them.
INSTANTIATE_TEST_SUITE_P(
    Decimal, NumberItemValue,
    ::testing::Values(
        ValueCase{"0", 0.0f}, ValueCase{"-0", 0.0f}, ValueCase{"+5", 5.0f}, ValueCase{".5", 0.5f},
        ValueCase{"5.", 5.0f}, ValueCase{".", 0.0f}, ValueCase{"-", 0.0f}, ValueCase{"+", 0.0f},
        ValueCase{"  \t\n7", 7.0f}, ValueCase{"007", 7.0f}, ValueCase{"0.1", 0.1f},
        ValueCase{"-123.25", -123.25f}, ValueCase{"1.2.3", 1.2f}, ValueCase{"1E", 1.0f},
        ValueCase{"1E+", 1.0f}, ValueCase{"1E-2", 0.01f}, ValueCase{"1e+2", 100.0f},
        ValueCase{"2.5E-3", 0.0025f}, ValueCase{"1E3E4", 1000.0f}, ValueCase{"E5", 0.0f},
        ValueCase{"Dave", 0.0f},
        // Blanks among the characters of the number are ignored.
        ValueCase{"1\t2", 12.0f}, ValueCase{"1\n2", 12.0f}, ValueCase{"1 2", 12.0f},
        ValueCase{"1\r2", 12.0f}, ValueCase{"-\t5", -5.0f}, ValueCase{"1\t.\t5", 1.5f},
        ValueCase{"1\tE\t+\t2", 100.0f}, ValueCase{"12\tabc", 12.0f},
        // Suffixes that fit, and what follows a number.
        ValueCase{"1!", 1.0f}, ValueCase{"1#", 1.0f}, ValueCase{"2.5!", 2.5f},
        ValueCase{"1E2#", 100.0f}, ValueCase{"32767%", 32767.0f}, ValueCase{"-32768%", -32768.0f},
        ValueCase{"-0%", 0.0f}, ValueCase{"2147483647&", 2147483647.0f},
        ValueCase{"-2147483648&", -2147483648.0f}, ValueCase{"1.2345@", 1.2345f},
        ValueCase{"922337203685477.5807@", 922337203685477.5807f},
        ValueCase{"-922337203685477.5808@", -922337203685477.5808f}, ValueCase{"12$", 12.0f},
        ValueCase{"12 %", 12.0f}, ValueCase{"%", 0.0f}, ValueCase{"1\t%", 1.0f},
        // Magnitudes at the ends of the single-precision range.
        ValueCase{"3.4028235E38", FLT_MAX}, ValueCase{"3.40282356E38", FLT_MAX},
        ValueCase{"-3.4028235E38", -FLT_MAX}, ValueCase{"1E-40", 1e-40f}, ValueCase{"1E-50", 0.0f},
        ValueCase{"-1E-50", 0.0f}, ValueCase{"1E-999999999", 0.0f}, ValueCase{"0E999999999", 0.0f},
        ValueCase{"0.0000E400", 0.0f},
        // Many digits: the first 19 significant ones count, later ones only scale.
        ValueCase{"123456789012345678901234567890", 1.2345679e29f},
        ValueCase{"0.000000000000000000000000000000000000001", 1e-39f},
        ValueCase{"000000000000000000000000000001", 1.0f},
        ValueCase{"1" + std::string(38, '0'), 1e38f},
        ValueCase{"0." + std::string(400, '0') + "1E401", 1.0f},
        ValueCase{"1" + std::string(400, '0') + "E-400", 1.0f}));

// Rounded to double first and then to single, ties to even both times, from exactly the first
// 19 significant digits.
INSTANTIATE_TEST_SUITE_P(
    Rounding, NumberItemValue,
    ::testing::Values(
        // 1 + 2^-24 + 6e-19: nearest double is 1 + 2^-24, a tie for single precision that goes
        // to the even 1.0 (a direct rounding to single would give 1 + 2^-23).
        ValueCase{"1.000000059604644776", 1.0f},
        // Just above 1 + 2^-24 + 2^-53 (a double tie) in full, but its first 19 digits lie
        // below it: the double is 1 + 2^-24 and the single 1.0.
        ValueCase{"1.000000059604644886413", 1.0f},
        // 1 + 2^-24 exactly in double (a single-precision tie, to even), and the first decimal
        // whose double lies above it, which rounds up.
        ValueCase{"1.0000000596046448", 1.0f}, ValueCase{"1.0000000596046449", 1.00000012f},
        // Ties to even in single precision: 2^24 + 1 goes to 2^24, 2^24 + 3 to 2^24 + 4.
        ValueCase{"16777217", 16777216.0f}, ValueCase{"16777219", 16777220.0f},
        ValueCase{"0.3", 0.3f}, ValueCase{"3.14159265358979323846", 3.14159265f}));

// Values up to FFFF are taken as signed 16-bit and larger ones as signed 32-bit: &H8000 is 32768 -
// 65536 = -32768, but &H10000 is 65536. The value decides, not the digit count, so leading zeros
// change nothing. A sign after the prefix applies after that wrap: &H-FFFF is -(-1) = 1. Without H
// the digits are octal, so &17 is 8 + 7 = 15 and &18 stops before the 8. &H7FFFFFFF gives
// 2147483648 because a single cannot hold 2147483647.
INSTANTIATE_TEST_SUITE_P(
    HexadecimalAndOctal, NumberItemValue,
    ::testing::Values(
        ValueCase{"&h10", 16.0f}, ValueCase{"&HfF", 255.0f}, ValueCase{"&H7FFF", 32767.0f},
        ValueCase{"&H8000", -32768.0f}, ValueCase{"&H10000", 65536.0f},
        ValueCase{"&HFFFFFFFF", -1.0f}, ValueCase{"&H7FFFFFFF", 2147483648.0f},
        ValueCase{"&H80000000", -2147483648.0f}, ValueCase{"&H0000000000FF", 255.0f},
        ValueCase{"&H-10", -16.0f}, ValueCase{"&H+10", 16.0f}, ValueCase{"&H-FFFF", 1.0f},
        ValueCase{"&H", 0.0f}, ValueCase{"&H-", 0.0f}, ValueCase{"&H 10", 0.0f},
        ValueCase{"&HG", 0.0f}, ValueCase{"&H1G", 1.0f}, ValueCase{"&O17", 15.0f},
        ValueCase{"&o17", 15.0f}, ValueCase{"&17", 15.0f}, ValueCase{"&-17", -15.0f},
        ValueCase{"&18", 1.0f}, ValueCase{"&9", 0.0f}, ValueCase{"&", 0.0f},
        ValueCase{"&O177777", -1.0f}, ValueCase{"\t&H10", 16.0f}, ValueCase{"&HFFFF%", -1.0f},
        ValueCase{"&H10000&", 65536.0f}, ValueCase{"&H10!", 16.0f}, ValueCase{"&H10@", 16.0f}));

struct ErrorCase {
  std::string bytes;
  ErrorCode error;
};

class NumberItemError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(NumberItemError, FailsWithTheCode) {
  const ErrorCase& c = GetParam();
  EXPECT_EQ(convertNumberItem(c.bytes).error, c.error) << printable(c.bytes);
  // numberItemValue reports failure by raising, so errorOf turns the raised error back into a code
  // to compare.
  EXPECT_EQ(testing::errorOf([&] { numberItemValue(c.bytes); }), c.error) << printable(c.bytes);
}

// The limit is that of single precision, so 1E308 overflows although a double holds it.
// 3.4028236E38 lies just past the values that still round to FLT_MAX. The 18-digit exponent must
// not wrap round to a small one. &H100000000 and &O40000000000 are both 2^32, one more than 32
// bits hold. In "1E39%" the overflow is reported ahead of the suffix mismatch.
INSTANTIATE_TEST_SUITE_P(
    Overflow, NumberItemError,
    ::testing::Values(ErrorCase{"1E39", kOverflow}, ErrorCase{"-1E39", kOverflow},
                      ErrorCase{"3.4028236E38", kOverflow}, ErrorCase{"1E308", kOverflow},
                      ErrorCase{"1.7976931348623157E308", kOverflow},
                      ErrorCase{"1E999999999999999999", kOverflow},
                      ErrorCase{"1" + std::string(39, '0'), kOverflow},
                      ErrorCase{"1" + std::string(400, '0'), kOverflow},
                      ErrorCase{"&H100000000", kOverflow}, ErrorCase{"&O40000000000", kOverflow},
                      ErrorCase{"1E39%", kOverflow}));

// A suffix is checked against how the number is written as well as its size: "1.%" and "1E2%" fail
// although 1 and 100 would fit. "@" takes four decimals but not the five of 1.23456, and
// 922337203685477.5808 is one ten-thousandth too many, while its negative still converts. &H-8000%
// fails because &H8000 is already -32768 and negating it gives 32768, above the 32767 that "%"
// allows.
INSTANTIATE_TEST_SUITE_P(
    TypeMismatch, NumberItemError,
    ::testing::Values(ErrorCase{"40000%", kTypeMismatch}, ErrorCase{"32768%", kTypeMismatch},
                      ErrorCase{"-32769%", kTypeMismatch}, ErrorCase{"1.5%", kTypeMismatch},
                      ErrorCase{"1.%", kTypeMismatch}, ErrorCase{"1E2%", kTypeMismatch},
                      ErrorCase{"2147483648&", kTypeMismatch},
                      ErrorCase{"-2147483649&", kTypeMismatch}, ErrorCase{"1.0&", kTypeMismatch},
                      ErrorCase{"99999999999999999999999%", kTypeMismatch},
                      ErrorCase{"1.23456@", kTypeMismatch}, ErrorCase{"1E2@", kTypeMismatch},
                      ErrorCase{"922337203685477.5808@", kTypeMismatch},
                      ErrorCase{"-922337203685477.5809@", kTypeMismatch},
                      ErrorCase{"1000000000000000@", kTypeMismatch},
                      ErrorCase{"&H10000%", kTypeMismatch}, ErrorCase{"&H-8000%", kTypeMismatch}));

}  // namespace
}  // namespace duskave
