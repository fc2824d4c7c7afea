/*
 * Feeds raw terminal bytes to a KeyDecoder and compares the key codes that Next returns, with no
 * terminal or clock involved. The escape delay is simulated by the flag passed to Next: false
 * while more bytes may still come, true once the line has gone quiet. Whole-input cases go through
 * Decode, which starts a new decoder each time. The later tests keep one decoder across several
 * Feed calls, because what they check is the state held between reads.
 */
#include "manager/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/console/console.h"

namespace console {
namespace {

// All the keys in `bytes` as they arrive at once, the escape delay running
// out after the last byte.
std::vector<int16_t> Decode(const std::string& bytes, bool utf8 = true) {
  KeyDecoder decoder(utf8);
  decoder.Feed(bytes);
  // The loops end on an empty optional, not on a zero code, so kRefusedCharacter is collected like
  // a key. The first takes what is certain without the delay; the second settles what was held
  // back. For ESC ESC the first yields nothing and the second yields 27 twice.
  std::vector<int16_t> codes;
  while (std::optional<int16_t> code = decoder.Next(false)) codes.push_back(*code);
  while (std::optional<int16_t> code = decoder.Next(true)) codes.push_back(*code);
  // After a timeout no byte may stay behind, or it would be joined to the next key typed.
  EXPECT_FALSE(decoder.Holding()) << bytes;
  return codes;
}

using Codes = std::vector<int16_t>;

TEST(KeyDecoderTest, KeysAsTheTerminalSendsThem) {
  struct Case {
    const char* what;
    // A std::string can hold the zero byte of Ctrl-Space. Literals are split as in "\x1b" "c"
    // because a hex escape would otherwise swallow the following hex digit.
    std::string bytes;
    // Modifier parameters are one more than their bits: in ESC O 7 P, 7 - 1 = 6 is Alt plus Ctrl,
    // and Alt is tested first, giving -104.
    Codes codes;
  } cases[] = {
      {"letter", "a", {'a'}},
      {"Enter", "\r", {13}},
      {"Ctrl-J", "\n", {10}},
      {"Backspace as DEL", "\x7f", {8}},
      {"Backspace as Ctrl-H", "\b", {8}},
      {"Ctrl-C", "\x03", {3}},
      {"Ctrl-Space", std::string(1, '\0'), {-3}},
      {"Esc alone", "\x1b", {27}},
      {"Esc then Enter", "\x1b\r", {27, 13}},
      {"Esc twice", "\x1b\x1b", {27, 27}},
      {"Esc then Ctrl-C", "\x1b\x03", {27, 3}},
      {"Alt+C", "\x1b" "c", {-46}},
      {"Alt+Shift+C", "\x1b" "C", {-46}},
      {"Alt+S", "\x1bs", {-31}},
      {"Alt+Q", "\x1bq", {-16}},
      {"Alt+M", "\x1bm", {-50}},
      {"Alt+1", "\x1b" "1", {-120}},
      {"Alt+0", "\x1b" "0", {-129}},
      {"Alt+Backspace", "\x1b\x7f", {-14}},
      {"Alt+O timed out", "\x1bO", {-24}},
      {"Alt+e acute", "\x1b\xc3\xa9", {kOtherKey}},
      {"Up", "\x1b[A", {-72}},
      {"Up, application mode", "\x1bOA", {-72}},
      {"Down, Left, Right", "\x1b[B\x1b[D\x1b[C", {-80, -75, -77}},
      {"Home and End", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {-71, -79, -71, -79, -71, -79, -71, -79}},
      {"PgUp PgDn Ins Del", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {-73, -81, -82, -83}},
      {"keypad centre", "\x1b[E", {-76}},
      {"F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {-59, -60, -61, -62}},
      {"F5, F10, F11, F12", "\x1b[15~\x1b[21~\x1b[23~\x1b[24~", {-63, -68, -133, -134}},
      {"Linux console F1 and F5", "\x1b[[A\x1b[[E", {-59, -63}},
      {"Shift+F1", "\x1b[1;2P", {-84}},
      {"Ctrl+F5", "\x1b[15;5~", {-98}},
      {"Alt+F12", "\x1b[24;3~", {-140}},
      {"Ctrl+Right", "\x1b[1;5C", {-116}},
      {"Shift+Right", "\x1b[1;2C", {-77}},
      {"Ctrl+Up", "\x1b[1;5A", {-141}},
      {"Alt+Up", "\x1b[1;3A", {-152}},
      {"Ctrl+Shift+Up", "\x1b[1;6A", {-141}},
      // Alt with another modifier is Alt, as on the PC.
      {"Ctrl+Alt+F1", "\x1b[1;7P\x1bO7P", {-104, -104}},
      {"Shift+Alt+F12", "\x1b[24;4~", {-140}},
      {"Ctrl+Shift+Alt+Left", "\x1b[1;8D", {-155}},
      {"Ctrl+PgDn", "\x1b[6;5~", {-118}},
      {"Shift+Tab", "\x1b[Z", {-15}},
      {"keypad Enter", "\x1bOM", {13}},
      {"keypad digit, application mode", "\x1bOp\x1bOy", {'0', '9'}},
      {"Meta+Up", "\x1b[1;9A", {kOtherKey}},
      {"unknown numbered key", "\x1b[99~", {kOtherKey}},
      {"mouse report", "\x1b[<0;10;5M", {kOtherKey}},
      {"a key in the CSI u form", "\x1b[97;5u", {kOtherKey}},
      {"Alt with a sequence", "\x1b\x1b[A", {kOtherKey}},
      {"unfinished sequence", "\x1b[1;5", {kOtherKey}},
      {"sequence, then a letter", "\x1b[1;5Cx", {-116, 'x'}},
      {"letters around Alt", "f1\x1b" "cd", {'f', '1', -46, 'd'}},
      {"e acute", "\xc3\xa9", {130}},
      {"pound sign", "\xc2\xa3", {156}},
      {"euro sign, not in code page 437", "\xe2\x82\xac", {kRefusedCharacter}},
      {"broken UTF-8", "\xa9x", {kRefusedCharacter, 'x'}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.codes) << c.what;
}

TEST(KeyDecoderTest, LatinOneTerminal) {
  // Byte E9 is U+00E9 by itself here, whereas in UTF-8 mode it would open a three-byte character.
  // The braces make a list of one code; parentheses would make 130 zeros.
  EXPECT_EQ(Decode("\xe9", false), Codes{130});
  EXPECT_EQ(Decode("\xa4", false), Codes{kRefusedCharacter});
}

// ESC is held back until the next byte, or the end of the escape delay,
// tells what it is.
TEST(KeyDecoderTest, EscapeWaitsForTheDelay) {
  KeyDecoder decoder(true);
  decoder.Feed("x\x1b");
  EXPECT_EQ(decoder.Next(false), std::optional<int16_t>('x'));
  EXPECT_EQ(decoder.Next(false), std::nullopt);
  EXPECT_TRUE(decoder.Holding());
  decoder.Feed("[");
  EXPECT_EQ(decoder.Next(false), std::nullopt);
  decoder.Feed("B");
  // The three bytes came in three feeds; each Next decodes again from the held ESC.
  EXPECT_EQ(decoder.Next(false), std::optional<int16_t>(-80));

  decoder.Feed("\x1b");
  EXPECT_EQ(decoder.Next(true), std::optional<int16_t>(27));
  EXPECT_FALSE(decoder.Holding());

  decoder.Feed("\xc3");  // a character split between two reads
  // C3 announces two bytes, so it is kept rather than refused.
  EXPECT_EQ(decoder.Next(false), std::nullopt);
  decoder.Feed("\xa9");
  EXPECT_EQ(decoder.Next(false), std::optional<int16_t>(130));
}

TEST(KeyDecoderTest, TheTerminalsOwnSequencesComeFirst) {
  KeyDecoder decoder(true);
  // Unregistered, these bytes would be Alt+X followed by the character 1.
  decoder.AddSequence("\x1bX1", keys::kF1);
  decoder.Feed("\x1bX");
  EXPECT_EQ(decoder.Next(false), std::nullopt);  // may still become the longer sequence
  decoder.Feed("1");
  EXPECT_EQ(decoder.Next(false), std::optional<int16_t>(keys::kF1));
  decoder.Feed("\x1bX");
  // The timeout drops the hope of a longer match, and x is third in the row starting at scan code
  // 43, hence -45.
  EXPECT_EQ(decoder.Next(true), std::optional<int16_t>(-45));  // Alt+X after all
}

}  // namespace
}  // namespace console
