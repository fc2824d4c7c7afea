/*
 * Checks ParseNumber and NumberText, above all at the edges of 16 and 32 bits.
 */
#include "database/numbers.h"

#include <gtest/gtest.h>

namespace database {
namespace {

// The low 16 bits of 99999999999 are 59391, and 59391 - 65536 = -6145. A tab or a second sign
// stops the parser before any digit, which gives 0.
TEST(ParseNumber, ReadsSignAndDigitsAndWraps) {
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {
      {"12   ", 12}, {"-3", -3}, {"", 0},      {"7X", 7},          {"-", 0},        {"  +42", 42},
      {"\t5", 0},   {"32768", -32768},        {"65537", 1},       {"-32769", 32767}, {"+-3", 0},
      {"0099", 99}, {"99999999999", -6145},  // low 16 bits of 99999999999
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberText, BlankBeforeNonNegativeMinusBeforeNegative) {
  EXPECT_EQ(NumberText(0), " 0");
  EXPECT_EQ(NumberText(5), " 5");
  EXPECT_EQ(NumberText(-5), "-5");
  EXPECT_EQ(NumberText(-32768), "-32768");
  // Written as a difference because 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(NumberText(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(NumberText(Wrap16(32767 + 1)), "-32768");
}

}  // namespace
}  // namespace database
