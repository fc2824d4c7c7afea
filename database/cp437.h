// Code page 437, the character set of the screen model, in Unicode and in
// plain ASCII.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace database {

// The glyph a byte shows on the PC screen, control codes included (1 is
// the smiling face, 13 the note, 127 the house); 0 shows as a blank.
char32_t Cp437Glyph(uint8_t byte);

// A printable ASCII character that stands for the byte on a terminal that
// cannot show the glyphs.
char Cp437StandIn(uint8_t byte);

// The byte for a typed character: ASCII as itself, others by their glyph
// among 128 to 255; nothing when code page 437 has no such character.
std::optional<uint8_t> Cp437FromUnicode(char32_t c);

// A code-page-437 text in UTF-8, each byte as its glyph.
std::string Utf8FromCp437(std::string_view text);

}  // namespace database
