/*
 * Text operations with positions counted from 1, where 0 means not found. Bad arguments and
 * numbers out of range are raised as run-time errors.
 */
#include "app/text_ops.h"

#include <cmath>
#include <new>

#include "runtime/run_time_error.h"

namespace duskave {

namespace {

// Every operation that makes a text fails with 14 when the store for texts is exhausted.
template <class Make>
Text makeText(Make make) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    raiseError(kOutOfStringSpace);
  }
}

}  // namespace

Text firstChars(std::string_view text, int count) {
  if (count < 0) raiseError(kIllegalFunctionCall);
  return makeText([&] { return Text(text.substr(0, static_cast<std::size_t>(count))); });
}

Text midChars(std::string_view text, int start, int count) {
  if (count < 0) raiseError(kIllegalFunctionCall);
  if (start < 1) raiseError(kIllegalFunctionCall);
  auto from = static_cast<std::size_t>(start - 1);
  // Start 3 in "AB" gives an empty text; substr would throw for a start further on.
  if (from >= text.size()) return Text();
  return makeText([&] { return Text(text.substr(from, static_cast<std::size_t>(count))); });
}

int findFirst(std::string_view text, std::string_view pattern) {
  // Without this, an empty pattern would be found at 1 in an empty text.
  if (text.empty()) return 0;
  auto at = text.find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

Text joinText(std::string_view left, std::string_view right) {
  // Checked before reserving, so an overlong result is an illegal call, not exhausted store.
  if (left.size() + right.size() > kMaxTextLength) raiseError(kIllegalFunctionCall);
  return makeText([&] {
    Text joined;
    joined.reserve(left.size() + right.size());
    joined.append(left);
    joined.append(right);
    return joined;
  });
}

float toNumber(std::int16_t value) { return static_cast<float>(value); }

std::int16_t roundToInt16(float value) {
  if (!std::isfinite(value)) raiseError(kOverflow);
  // The default rounding mode takes a tie to the even neighbour.
  float rounded = std::nearbyint(value);
  // Tested after rounding and before the cast, which is undefined out of range: 32767.4 gives
  // 32767, but 32767.5 ties to 32768 and overflows.
  if (rounded < -32768.0f || rounded > 32767.0f) raiseError(kOverflow);
  return static_cast<std::int16_t>(rounded);
}

}  // namespace duskave
