/*
 * Checks prefixes by table, with a leading digit, several digits, a slash before or after the
 * first digit that counts, and callsigns with no such digit.
 */
#include "web/prefix.h"

#include <gtest/gtest.h>

namespace web {
namespace {

TEST(CallPrefix, UpToTheFirstDigitAfterTheFirstCharacter) {
  struct Case {
    const char* call;
    const char* prefix;
  };
  for (Case c : {Case{"F6XYZ", "F6"}, Case{"DL1ABC", "DL1"}, Case{"4X6TT", "4X6"}, Case{"9A3ZZ", "9A3"},
                 Case{"3DA0XX", "3DA0"}, Case{"F5ABC/P", "F5"}, Case{"EA8/F6XYZ", "EA8"}, Case{"F/G4ABC", "F"},
                 Case{"QSL", "QSL"}, Case{"QSL/P", "QSL"}, Case{"A", "A"}, Case{"2E0ABC", "2E0"}}) {
    EXPECT_EQ(CallPrefix(c.call), c.prefix) << c.call;
  }
}

}  // namespace
}  // namespace web
