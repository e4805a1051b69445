// The glyphs of the PC character set (code page 437) as a terminal can show them: every code,
// the control codes 0 to 31 and 127 included, has a visible glyph.
#pragma once

#include <cstdint>
#include <string>

namespace duskave {

// The Unicode character that shows the glyph of a code; code 0 shows as a blank.
char32_t codePage437ToUnicode(std::uint8_t code);

// The printable ASCII character closest to the glyph of a code, for terminals without UTF-8.
char codePage437ToAscii(std::uint8_t code);

// Appends the glyph of a code, as UTF-8 or as its closest ASCII character.
void appendGlyph(std::string& out, std::uint8_t code, bool utf8);

}  // namespace duskave
