#include "database/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace database {
namespace {

TEST(Cp437, EveryByteHasAPrintableGlyphAndStandIn) {
  std::set<char32_t> glyphs;
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t glyph = Cp437Glyph(static_cast<uint8_t>(byte));
    EXPECT_GE(glyph, U' ') << byte;
    EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0) << byte;  // no C1 control either
    glyphs.insert(glyph);
    const char stand_in = Cp437StandIn(static_cast<uint8_t>(byte));
    EXPECT_TRUE(stand_in >= ' ' && stand_in <= '~') << byte;
  }
  EXPECT_EQ(glyphs.size(), 255u);  // only 0 shares its glyph, the blank, with 32
}

TEST(Cp437, KnownGlyphs) {
  struct Case { uint8_t byte; char32_t glyph; char stand_in; };
  for (Case c : {Case{1, U'\u263A', '@'}, Case{3, U'\u2665', 'v'}, Case{13, U'\u266A', 'd'},
                 Case{10, U'\u25D9', 'o'}, Case{'A', U'A', 'A'}, Case{127, U'\u2302', '^'},
                 Case{0x81, U'\u00FC', 'u'}, Case{0xB3, U'\u2502', '|'}, Case{0xC4, U'\u2500', '-'},
                 Case{0xDA, U'\u250C', '+'}, Case{0xD9, U'\u2518', '+'}, Case{0xDB, U'\u2588', '#'},
                 Case{0xE1, U'\u00DF', 'B'}, Case{0xFE, U'\u25A0', '#'}}) {
    // The byte is printed as an int, since a uint8_t would appear in a failure message as a
    // character.
    EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int(c.byte);
    EXPECT_EQ(Cp437StandIn(c.byte), c.stand_in) << int(c.byte);
  }
}

TEST(Cp437, TypedCharactersBecomeTheirBytes) {
  for (int byte = 128; byte < 256; ++byte) {
    // An empty optional equals no byte, so a glyph without a way back fails here as well.
    EXPECT_EQ(Cp437FromUnicode(Cp437Glyph(static_cast<uint8_t>(byte))), byte);
  }
  EXPECT_EQ(Cp437FromUnicode(U'a'), 'a');
  EXPECT_EQ(Cp437FromUnicode(U'\u00E9'), 0x82);  // é
  EXPECT_EQ(Cp437FromUnicode(U'\u20AC'), std::nullopt);  // the euro sign is not there
  EXPECT_EQ(Cp437FromUnicode(U'\u00C0'), std::nullopt);  // nor A with grave
}

TEST(Cp437, Utf8FromCp437) {
  EXPECT_EQ(Utf8FromCp437("F6XYZ/P"), "F6XYZ/P");
  EXPECT_EQ(Utf8FromCp437(std::string("\x90\x01\xDB", 3)), "\u00C9\u263A\u2588");
  // The length of 2 keeps the NUL in the string; it then comes out as a blank.
  EXPECT_EQ(Utf8FromCp437(std::string("A\0", 2)), "A ");
}

}  // namespace
}  // namespace database
