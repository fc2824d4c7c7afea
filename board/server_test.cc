/*
 * Checks which texts ParseTimeLimit accepts as seconds, and the whole milliseconds it gives for
 * them.
 */
#include "board/server.h"

#include <gtest/gtest.h>

#include <string>

namespace board {
namespace {

TEST(ParseTimeLimit, SecondsToMilliseconds) {
  struct Case {
    const char* text;
    int millis;  // 0: refused
  } cases[] = {
      {"1", 1000}, {"0.5", 500}, {"2.25", 2250}, {"0.001", 1}, {"3600", 3600000},
      {"0", 0},    {"0.0", 0},   {"", 0},        {"-1", 0},    {"1.", 0},
      {".5", 0},   {"1.2345", 0}, {"3601", 0},   {"1e3", 0},   {" 1", 0},
  };
  for (const Case& c : cases) {
    int millis = 0;
    // A refused text is judged by the return value alone; what it leaves in millis is not checked.
    EXPECT_EQ(ParseTimeLimit(c.text, &millis), c.millis != 0) << c.text;
    if (c.millis != 0) {
      EXPECT_EQ(millis, c.millis) << c.text;
    }
  }
}

}  // namespace
}  // namespace board
