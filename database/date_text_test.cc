/*
 * Checks the padding and cutting of numbers and one whole date.
 */
#include "database/date_text.h"

#include <gtest/gtest.h>

namespace database {
namespace {

TEST(TwoDigits, PadsAndKeepsTheLastTwo) {
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(12), "12");
  EXPECT_EQ(TwoDigits(1996), "96");
}

// Month 3 gains its zero, and the year moves from first to last.
TEST(DateText, MonthDayAndFourDigitYear) { EXPECT_EQ(DateText({1996, 3, 15}), "03-15-1996"); }

}  // namespace
}  // namespace database
