// The run-time's text and number built-ins that the conversion calls, with their exact edges:
// positions count from 1, a text holds at most 32,767 characters. A text is a std::string; one
// that cannot get the memory it needs raises kOutOfStringSpace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace duskave {

constexpr std::size_t kMaxTextLength = 32767;

// At most count characters from position start on, as a view into text (for a result that is
// only passed on while text lives, so that no copy is made). kIllegalFunctionCall for a negative
// count, then for a start below 1. A start beyond the end, or a count of 0, gives "".
std::string_view midView(std::string_view text, int start, int count);

// The position of the first occurrence of pattern; 0 when it does not occur or text is empty.
int findFirst(std::string_view text, std::string_view pattern);

// left followed by right; kIllegalFunctionCall when the result would pass 32,767 characters.
std::string joinText(std::string_view left, std::string_view right);
// The text joinText gives, with the same errors, made in `into` (whose store is used again, so
// that a text built for every line costs no allocation). Neither left nor right may lie in
// `into`.
void joinTextInto(std::string& into, std::string_view left, std::string_view right);
// right added to the end of text in place: text becomes joinText(text, right).
void appendText(std::string& text, std::string_view right);

// A 16-bit integer as a number, exactly.
float toNumber(std::int16_t value);

// The nearest integer, ties to the even one; kOverflow outside -32,768 to 32,767 or when not
// finite.
std::int16_t roundToInt16(float value);

}  // namespace duskave
