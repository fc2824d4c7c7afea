/*
 * Writes given bytes to a file in a temporary directory and checks the lines a TextReader returns
 * for them. Lines reads until AtEnd, so each expected list also fixes where the reader must stop.
 */
#include "platform/text_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/test_env.h"

namespace platform {
namespace {

using namespace std::string_literals;

std::vector<std::string> Lines(const std::string& bytes) {
  testing::TempDir dir;
  testing::TestEnv env(dir);
  dir.Write("F.TXT", bytes);
  TextReader reader(env, "F.TXT");
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  return lines;
}

TEST(TextReader, EndsLinesAtCrLfCrOrLf) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines("a\r\nb\rc\nd"), (V{"a", "b", "c", "d"}));
  // The line feed ends "a", and the CR LF after it ends an empty line; LF CR is not taken as one
  // line end.
  EXPECT_EQ(Lines("a\n\r\nb\r\n"), (V{"a", "", "b"}));
  EXPECT_EQ(Lines("a\r\r\n"), (V{"a", ""}));
  EXPECT_EQ(Lines(""), V{});
}

TEST(TextReader, EofMarkEndsTheDataInsideALineToo) {
  using V = std::vector<std::string>;
  // The literal is cut after \x1a because the hex escape would otherwise take in the "c" as
  // another digit.
  EXPECT_EQ(Lines("a\r\nb\x1a" "c\r\nd\r\n"), (V{"a", "b"}));
  EXPECT_EQ(Lines("a\r\n\x1a" "b\r\n"), (V{"a"}));
  // The s suffix keeps the leading zero byte, at which a plain literal would end.
  EXPECT_EQ(Lines("\x00 x \t\r\n"s), (V{"\x00 x \t"s}));  // nothing trimmed
}

TEST(TextReader, LongLinesCrossTheBufferAndCrLfSplitAcrossReads) {
  std::string long_line(100000, 'x');
  std::string bytes = long_line + "\r\n" + "y";
  std::vector<std::string> lines = Lines(bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], long_line);
  EXPECT_EQ(lines[1], "y");
  // CR as the last byte of the first 16 KB chunk, LF as the first of the next.
  std::string split = std::string(16383, 'a') + "\r\nb";
  // 16383 letters and the CR fill 16384 bytes.
  EXPECT_EQ(Lines(split), (std::vector<std::string>{std::string(16383, 'a'), "b"}));
}

TEST(TextReader, MissingFileIsEmptyAndReadsEmptyLinesBeyondTheEnd) {
  testing::TempDir dir;
  testing::TestEnv env(dir);
  TextReader reader(env, "NONE.TXT");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "");
}

}  // namespace
}  // namespace platform
