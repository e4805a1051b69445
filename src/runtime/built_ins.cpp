#include "runtime/built_ins.h"

#include <cmath>
#include <new>
#include <string>

#include "base/run_time_error.h"

namespace duskave {

std::string_view midView(std::string_view text, int start, int count) {
  if (count < 0) raiseError(kIllegalFunctionCall);
  if (start < 1) raiseError(kIllegalFunctionCall);
  auto from = static_cast<std::size_t>(start - 1);
  // An empty view at the text's end, whose pointer is the text's own.
  if (from >= text.size()) return text.substr(text.size());
  return text.substr(from, static_cast<std::size_t>(count));
}

int findFirst(std::string_view text, std::string_view pattern) {
  if (text.empty()) return 0;
  auto at = text.find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string joinText(std::string_view left, std::string_view right) {
  std::string joined;
  joinTextInto(joined, left, right);
  return joined;
}

void joinTextInto(std::string& into, std::string_view left, std::string_view right) {
  if (left.size() + right.size() > kMaxTextLength) raiseError(kIllegalFunctionCall);
  try {
    // A text of the same length as before, the common case, keeps its length and store.
    into.resize(left.size() + right.size());
  } catch (const std::bad_alloc&) {
    raiseError(kOutOfStringSpace);
  }
  // Copied as the traits copy, which takes an empty view without looking at its pointer.
  std::char_traits<char>::copy(into.data(), left.data(), left.size());
  std::char_traits<char>::copy(into.data() + left.size(), right.data(), right.size());
}

void appendText(std::string& text, std::string_view right) {
  if (text.size() + right.size() > kMaxTextLength) raiseError(kIllegalFunctionCall);
  try {
    text.append(right);
  } catch (const std::bad_alloc&) {
    raiseError(kOutOfStringSpace);
  }
}

float toNumber(std::int16_t value) { return static_cast<float>(value); }

std::int16_t roundToInt16(float value) {
  if (!std::isfinite(value)) raiseError(kOverflow);
  // The default rounding mode takes a tie to the even neighbour.
  float rounded = std::nearbyint(value);
  if (rounded < -32768.0f || rounded > 32767.0f) raiseError(kOverflow);
  return static_cast<std::int16_t>(rounded);
}

}  // namespace duskave
