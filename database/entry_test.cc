#include "database/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace database {
namespace {

TEST(Entry, BuildsThirteenBytesWithSilentCut) {
  struct Case {
    const char* callsign;
    int16_t count;
    const char* bytes;
  } cases[] = {
      {"F6ABC", 3, "F6ABC;3      "},
      {"DL1XYZ", -2, "DL1XYZ;-2    "},
      {"AB", -32768, "AB;-32768    "},
      {"ABCDEFGHIJ", 123, "ABCDEFGHIJ;12"},   // only two count characters survive
      {"ABCDEFGHIJKL", 5, "ABCDEFGHIJKL;"},  // no room for the count
      {"ABCDEFGHIJKLMN", 5, "ABCDEFGHIJKLM"},  // no separator at all
      {" F1X", 0, " F1X;0       "},          // leading blanks are kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeEntry(c.callsign, c.count).Text(), c.bytes) << c.callsign;
  }
}

TEST(Entry, CountIsReadAfterTheFirstSemicolon) {
  EXPECT_EQ(CountOfEntry(MakeEntry("ABCDEFGHIJ", 123)), 12);
  EXPECT_EQ(CountOfEntry(MakeEntry("X", -2)), -2);
  EXPECT_EQ(CountOfEntry(MakeEntry("ABCDEFGHIJKL", 5)), 0);
  EXPECT_EQ(CountOfEntry(EntryFromText("12ABC")), 12);  // no ";": the whole entry
  EXPECT_EQ(CountOfEntry(EntryFromText("A;B;7")), 0);
}

TEST(Entry, FileOrderIsUnsignedBytes) {
  std::vector<QslEntry> entries = {MakeEntry("AAAAB", 1), MakeEntry("AAAA", 1), MakeEntry("AAAA1", 1),
                                   EntryFromText("\x82;1")};
  std::sort(entries.begin(), entries.end(), EntryLess);
  EXPECT_EQ(entries[0].Text(), "AAAA1;1      ");
  EXPECT_EQ(entries[1].Text(), "AAAA;1       ");
  EXPECT_EQ(entries[2].Text(), "AAAAB;1      ");
  EXPECT_EQ(entries[3].Text().substr(0, 1), "\x82");  // above every ASCII byte
}

TEST(Entry, MatchIsKeyPrefixAndCompareIsUnsigned) {
  EXPECT_EQ(CompareEntryWithKey("AAAA;5       ", "AAAA;"), 0);
  EXPECT_GT(CompareEntryWithKey("AAAAB;5      ", "AAAA;"), 0);
  EXPECT_LT(CompareEntryWithKey("AAAA1;5      ", "AAAA;"), 0);
  EXPECT_GT(CompareEntryWithKey("\x82;1         ", "Z;"), 0);
  // A key longer than 13 bytes matches nothing; equal over 13 bytes, the entry is smaller.
  EXPECT_LT(CompareEntryWithKey("ABCDEFGHIJKLM", "ABCDEFGHIJKLMN;"), 0);
}

}  // namespace
}  // namespace database
