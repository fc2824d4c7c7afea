/*
 * Checks UpperCase, trimming and Pos on the bytes they must leave alone as well as those they act
 * on.
 */
#include "database/text.h"

#include <gtest/gtest.h>

namespace database {
namespace {

using namespace std::string_literals;

TEST(Text, UpperCaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("f6abc/p \x82t{"), "F6ABC/P \x82T{");
}

TEST(Text, TrimRemovesBlanksAndNulsNeverTabs) {
  // The s suffix keeps the text beyond the NUL in the string.
  EXPECT_EQ(TrimStart(" \0\tX "s), "\tX ");
  EXPECT_EQ(TrimEnd("X\t \0 "s), "X\t");
  EXPECT_EQ(TrimEnd("   "), "");
}

TEST(Text, PosIsOneBasedAndZeroWhenAbsentOrEmpty) {
  EXPECT_EQ(Pos("SP", "DISPLAY"), 3);
  EXPECT_EQ(Pos("sp", "DISPLAY"), 0);
  EXPECT_EQ(Pos("", "ABC"), 0);
}

}  // namespace
}  // namespace database
