#include "database/card_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/entry.h"

namespace database {
namespace {

std::string Entries(const std::vector<std::string>& texts) {
  std::string bytes;
  for (const std::string& text : texts) bytes += std::string(database::EntryFromText(text).Text());
  return bytes;
}

std::string Listed(const CardList& list) {
  std::string text;
  for (const WaitingCards& call : list.Calls) text += call.Callsign + "=" + std::to_string(call.Count) + " ";
  return text;
}

TEST(ListWaitingCards, KeepsFileOrderAndLeavesOutWhatCannotBeListed) {
  struct Case {
    std::vector<std::string> entries;
    int min;
    const char* listed;
  };
  const Case cases[] = {
      {{}, 1, ""},
      // Out of order stays as it stands; a doubled callsign is listed twice.
      {{"W1AW;11", "DL1ABC;3", "DL1ABC;4"}, 1, "W1AW=11 DL1ABC=3 DL1ABC=4 "},
      // Counts of 0 or below, and under the least count, are left out.
      {{"F5AAA;0", "F5BBB;-3", "F5CCC;1", "F5DDD;2", "F5EEE;5"}, 2, "F5DDD=2 F5EEE=5 "},
      {{"F5AAA;0", "F5BBB;-32768", "F5CCC;32767"}, 1, "F5CCC=32767 "},
      // A 10-character callsign keeps two digits of its count; one of 12 has
      // none; one of 13 or more has no ";" at all.
      {{"ABCDEFGHIJ;123", "ABCDEFGHIJKL;5", "ABCDEFGHIJKLM5", "OK1DX;1"}, 1, "ABCDEFGHIJ=12 OK1DX=1 "},
      // The count text is read as the responder reads it.
      {{"F6XYZ;7X", "F6ABC;+4", "F6DEF; 9"}, 1, "F6XYZ=7 F6ABC=4 F6DEF=9 "},
      // The board would end the bulletin at a "/" line; control bytes would
      // break the line.
      {{"/EX;3", "/AB;2", "F5A\nSP;2", "F5\x1a;1", ";4", "F5ABC/P;1"}, 1, "F5ABC/P=1 "},
  };
  for (const Case& c : cases) {
    CardList list = ListWaitingCards(Entries(c.entries), c.min);
    EXPECT_EQ(Listed(list), c.listed);
    int64_t cards = 0;
    for (const WaitingCards& call : list.Calls) cards += call.Count;
    EXPECT_EQ(list.Cards, cards);
  }
}

TEST(ListWaitingCards, BytesAfterTheLastWholeEntryAreIgnored) {
  EXPECT_EQ(Listed(ListWaitingCards(Entries({"F5AAA;2"}) + "F5BBB;3", 1)), "F5AAA=2 ");
  EXPECT_EQ(Listed(ListWaitingCards("F5BBB;3", 1)), "");
}

TEST(ListWaitingCards, SumsBeyondSixteenBits) {
  std::vector<std::string> entries(3, "F5AAA;30000");
  EXPECT_EQ(ListWaitingCards(Entries(entries), 1).Cards, 90000);
}

}  // namespace
}  // namespace database
