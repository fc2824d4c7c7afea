/*
 * Feeds typed callsigns and counts to RecordCard, directly or through the menu, and checks the
 * prompts, the table and the bytes of ORVANE.DAT. The keys for a whole dialogue are queued first,
 * since the prompts read them as they go; KeysLeft then shows whether a prompt took too few. The
 * cases follow the two paths of RecordCard: a callsign that is found has its count changed, and
 * one that is not is inserted. The rest cover a full table, a failed write and an interrupted
 * prompt.
 */
#include <gtest/gtest.h>

#include "database/search.h"
#include "manager/testing/station.h"

namespace manager {
namespace {

using console::keys::kEsc;
using platform::testing::Fault;
using testing::Entries;
using testing::Station;

// Out of order on purpose: a full rewrite would sort it, an in-place write
// keeps it as it is.
const std::string kFile = Entries({"F6ABC;5", "DL1AA;1"});

// A sign as the very first character makes the answer a change; " +3" starts with a blank, so it
// sets the count to 3. Results wrap at 16 bits: 5 + 32763 = 32768 becomes -32768, and 65537
// becomes 1. Text that is no number counts as 0, while an empty answer leaves the count alone.
TEST(RecordCardTest, CountOfAnExistingCallsign) {
  struct Case {
    const char* call;
    const char* answer;
    const char* entry;  // the entry in ORVANE.DAT afterwards
  } cases[] = {
      {"F6ABC", "7", "F6ABC;7"},      {"f6abc", "+2", "F6ABC;7"},    {"F6ABC", "-2", "F6ABC;3"},
      {"F6ABC", "", "F6ABC;5"},       {"F6ABC", "5", "F6ABC;5"},     {"F6ABC", "abc", "F6ABC;0"},
      {"F6ABC", " +3", "F6ABC;3"},    {"F6ABC", "+0", "F6ABC;5"},    {"F6ABC  ", "8   ", "F6ABC;8"},
      {"F6ABC", "+32763", "F6ABC;-32768"}, {"F6ABC", "65537", "F6ABC;1"},  {"F6ABC", "-7", "F6ABC;-2"},
  };
  for (const Case& c : cases) {
    Station station(kFile);
    station.Choose(1).keys.TypeLine(c.call).TypeLine(c.answer).Key(kEsc);
    EXPECT_EQ(station.Run(), 0);
    SCOPED_TRACE(std::string(c.call) + " / " + c.answer);
    // This is the count before the change, so it is 5 in every case.
    EXPECT_EQ(station.FindRow("Count:").substr(0, 10), "Count: 5  ");
    // Only the entry's own 13 bytes changed, and the responder sees them.
    EXPECT_EQ(station.Database(), Entries({c.entry, "DL1AA;1"}));
    EXPECT_EQ(database::LookupCount(station.env, "ORVANE.DAT", "F6ABC").count,
              database::CountOfEntry(database::EntryFromText(c.entry)));
  }
}

// The screen keeps the letters as typed; only the copy used for the search is put in upper case.
TEST(RecordCardTest, ScreenOfAnExistingCallsign) {
  Station station(kFile);
  station.Choose(1).keys.TypeLine("f6abc").TypeLine("7").Key(kEsc);
  station.Run();
  EXPECT_EQ(station.FindRow("Call:").substr(0, 13), "Call: f6abc  ");
  EXPECT_EQ(station.FindRow("Count:").substr(0, 10), "Count: 5  ");
  EXPECT_EQ(station.FindRow("New:").substr(0, 8), "New: 7  ");
  EXPECT_EQ(station.FindRow("Added."), "");
}

TEST(RecordCardTest, EmptyOrBlankCallsignChangesNothing) {
  for (const char* call : {"", "   "}) {
    Station station(kFile);
    Manager& manager = station.StartUp();
    station.keys.TypeLine(call);
    manager.RecordCard();
    EXPECT_EQ(station.keys.KeysLeft(), 0u);
    EXPECT_EQ(manager.state().EntryCount, 2);
    EXPECT_FALSE(manager.state().TableModified);
    // The frame takes rows 1 and 2 and the call prompt row 3, so "Count:" or "Added." would appear
    // here.
    EXPECT_EQ(station.Row(4), std::string(80, ' '));  // no further prompt
  }
}

// A new callsign is written at once, sorted in, with 0 for an empty answer:
// orvane answers with it and other operators find it.
TEST(RecordCardTest, NewCallsignIsWrittenAtOnceSortedIn) {
  for (const char* answer : {"4", ""}) {
    Station station(kFile);
    Manager& manager = station.StartUp();
    station.keys.TypeLine("w1aw").TypeLine(answer);
    manager.RecordCard();
    EXPECT_EQ(station.Row(4).substr(0, 7), "Added. ");
    EXPECT_EQ(manager.state().EntryCount, 3);
    EXPECT_TRUE(manager.state().TableModified);
    // W1AW sorts after both entries, so it goes to the end although those two are out of order.
    EXPECT_EQ(station.Database(), kFile + Entries({*answer ? "W1AW;4" : "W1AW;0"}));
    // A change to a callsign not on file starts from 0, so "+2" gives 2.
    station.keys.TypeLine("A1").TypeLine("+2");
    manager.RecordCard();
    EXPECT_EQ(station.Database().substr(0, 13), Entries({"A1;2"}));
    EXPECT_EQ(database::LookupCount(station.env, "ORVANE.DAT", "W1AW").count, *answer ? 4 : 0);
  }
}

// A callsign added earlier in the run is found again, and the file holds
// one entry for it.
TEST(RecordCardTest, CallsignAddedEarlierIsFoundAgain) {
  Station station(Entries({"A;1", "B;1", "C;1", "D;1", "E;1"}));
  Manager& manager = station.StartUp();
  for (const char* call : {"W1AW", "G4XYZ", "w1aw"}) {
    station.keys.TypeLine(call).TypeLine("+3");
    manager.RecordCard();
  }
  // Five entries and two new callsigns; the second w1aw finds W1AW and makes 3 + 3 = 6.
  EXPECT_EQ(manager.state().EntryCount, 7);
  EXPECT_EQ(station.Row(4).substr(0, 10), "Count: 3  ");
  EXPECT_EQ(station.Database(), Entries({"A;1", "B;1", "C;1", "D;1", "E;1", "G4XYZ;3", "W1AW;6"}));
  EXPECT_EQ(manager.ExitProgram(), std::optional<int>(0));
  EXPECT_EQ(station.Database(), Entries({"A;1", "B;1", "C;1", "D;1", "E;1", "G4XYZ;3", "W1AW;6"}));
}

TEST(RecordCardTest, FullTable) {
  Station station(Entries({"A;1", "B;1"}));
  // (10026 - 10000) / 13 = 2, so the table has room for just the two entries on file.
  station.env.free_memory = {10000 + 2 * 13, 0, 0};
  Manager& manager = station.StartUp();
  // The wait passes over "x" and ends at the space; no count is asked for.
  station.keys.TypeLine("ZZ").Type("x ");
  manager.RecordCard();
  EXPECT_EQ(station.Row(4).substr(0, 7), "Full 1 ");
  EXPECT_EQ(station.Row(5).substr(0, 7), "Full 2 ");
  EXPECT_NE(station.Row(6).find("Press space"), std::string::npos);
  EXPECT_EQ(station.keys.KeysLeft(), 0u);
  EXPECT_EQ(manager.state().EntryCount, 2);
  EXPECT_FALSE(manager.state().TableModified);

  // Only new callsigns need room, so a full table still takes changes to existing ones.
  station.keys.TypeLine("b").TypeLine("+1");
  manager.RecordCard();
  EXPECT_EQ(station.Database(), Entries({"A;1", "B;2"}));
}

// Twelve characters and ";" fill the 13 bytes, so the typed 4 is cut off and the count reads as 0.
TEST(RecordCardTest, TwelveCharacterCallsignKeepsNoCount) {
  Station station;
  Manager& manager = station.StartUp();
  station.keys.TypeLine("ABCDEFGHIJKL").TypeLine("4");
  manager.RecordCard();
  EXPECT_EQ(manager.Entry(1).Text(), "ABCDEFGHIJKL;");
  EXPECT_EQ(database::CountOfEntry(manager.Entry(1)), 0);
}

TEST(RecordCardTest, FailedWriteIsToldAndNothingChanges) {
  Station station(kFile);
  Manager& manager = station.StartUp();
  station.env.fault = Fault::kNoSpace;
  station.keys.TypeLine("F6ABC").TypeLine("9").Type(" ");
  manager.RecordCard();
  EXPECT_NE(station.Row(25).find("NOT WRITTEN"), std::string::npos);
  EXPECT_EQ(station.keys.KeysLeft(), 0u);
  EXPECT_EQ(station.Database(), kFile);

  station.env.fault = Fault::kNone;
  EXPECT_EQ(manager.ExitProgram(), std::optional<int>(0));
  // kFile is out of order, so a sorting rewrite at exit would show up here.
  EXPECT_EQ(station.Database(), kFile);
}

// At this prompt NEW1 is the pending callsign, which SaveBeforeEnding would add with 0. The
// unchanged file shows that Ctrl-C ends the run without that step.
TEST(RecordCardTest, CtrlCInTheCountPromptEndsWithoutSaving) {
  Station station(kFile);
  station.Choose(1).keys.TypeLine("NEW1").Key(console::keys::kCtrlC);
  EXPECT_THROW(station.Run(), testing::Interrupted);
  EXPECT_EQ(station.Database(), kFile);
}

}  // namespace
}  // namespace manager
