/*
 * Runs PurgeZeroCounts against a small ORVANE.DAT and compares the file byte for byte, along with
 * the entry count and the screen. A Station holds the file, the queued keys and the screen, and
 * StartUp gives the Manager working on it. Keys are queued before the call that reads them. Some
 * tests record cards or leave the program after the purge, to show that table and file still
 * agree.
 */
#include <gtest/gtest.h>

#include "database/search.h"
#include "manager/testing/station.h"

namespace manager {
namespace {

using platform::testing::Fault;
using testing::Entries;
using testing::Station;

// The purge sorts before it removes, so survivors come out in file order. Blank entries sort first
// and only those at the end are dropped, so both stay ahead of B;1. Z;4, A;1, Z;4, Z;4 sorts to
// A;1 and three Z;4, of which one stays.
TEST(PurgeTest, ResultOfThePurge) {
  struct Case {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"zero counts", Entries({"A;0", "B;0", "C;5"}), Entries({"C;5"})},
      {"negative and cut counts stay", Entries({"X;-3", "ABCDEFGHIJKL;", "Y;0"}), Entries({"ABCDEFGHIJKL;", "X;-3"})},
      {"all zero", Entries({"A;0", "B;0"}), ""},
      {"identical entries at the end", Entries({"Z;4", "A;1", "Z;4", "Z;4"}), Entries({"A;1", "Z;4"})},
      {"no zero count, sorted", Entries({"C;1", "B;2", "A;3"}), Entries({"A;3", "B;2", "C;1"})},
      {"';0' anywhere", Entries({"A;05", "B;1;0", "C;10", "D;1"}), Entries({"C;10", "D;1"})},
      {"empty entries", Entries({"", "B;1", ""}) , Entries({"", "", "B;1"})},
      {"empty table", "", ""},
  };
  for (const Case& c : cases) {
    Station station(c.before);
    Manager& manager = station.StartUp();
    manager.PurgeZeroCounts();
    EXPECT_EQ(station.Database(), c.after) << c.what;
    EXPECT_EQ(manager.state().EntryCount, static_cast<int16_t>(c.after.size() / 13)) << c.what;
    // Twelve letters centred in 80 columns have (80 - 12) / 2 = 34 blanks before them.
    EXPECT_EQ(station.Row(1).find("KASTRYN TEST"), 34u);  // the frame is drawn again
    EXPECT_EQ(station.Row(23), std::string(80, ' '));
  }
}

// K5 and K10 get ";0", so 10 entries of 13 bytes remain.
TEST(PurgeTest, TwelveEntriesTwoZeroLeaveOneHundredThirtyBytes) {
  std::string before;
  for (int i = 1; i <= 12; ++i) before += Entries({"K" + std::to_string(i) + (i % 5 == 0 ? ";0" : ";1")});
  Station station(before);
  station.StartUp().PurgeZeroCounts();
  EXPECT_EQ(station.Database().size(), 130u);
}

// The purge keeps the callsigns added in this run, and later changes reach
// the file at once.
TEST(PurgeTest, AddedCallsignsStayAndLaterChangesReachTheFile) {
  Station station(Entries({"M;0", "K;2", "Z;1"}));
  Manager& manager = station.StartUp();
  station.keys.TypeLine("A1").TypeLine("3");
  manager.RecordCard();
  manager.PurgeZeroCounts();
  EXPECT_EQ(station.Database(), Entries({"A1;3", "K;2", "Z;1"}));
  EXPECT_EQ(database::LookupCount(station.env, "ORVANE.DAT", "A1").count, 3);
  EXPECT_TRUE(manager.state().TableModified);

  station.keys.TypeLine("Z").TypeLine("+4");
  manager.RecordCard();
  EXPECT_EQ(station.Database(), Entries({"A1;3", "K;2", "Z;5"}));
  station.keys.TypeLine("B1").TypeLine("1");
  manager.RecordCard();
  EXPECT_EQ(station.Database(), Entries({"A1;3", "B1;1", "K;2", "Z;5"}));
  EXPECT_EQ(manager.ExitProgram(), std::optional<int>(0));
  EXPECT_EQ(station.Database(), Entries({"A1;3", "B1;1", "K;2", "Z;5"}));
}

// After a failed purge the table is the file's again, as it stands.
TEST(PurgeTest, FailedRewriteKeepsTheFileAndTheTableFollowsIt) {
  // Out of order, so a table left sorted by the failed purge would show in the later write of K.
  const std::string before = Entries({"Z;1", "M;0", "K;2"});
  Station station(before);
  Manager& manager = station.StartUp();
  station.env.fault = Fault::kShortWrite;
  station.keys.Type(" ");
  manager.PurgeZeroCounts();
  // The purge ends by clearing the screen, so the message is no longer on row 25 itself.
  EXPECT_NE(station.FindRow("NOT WRITTEN"), "");
  EXPECT_EQ(station.Database(), before);
  EXPECT_EQ(station.dir.List(), (std::vector<std::string>{"KASTRYN.LCK", "KASTRYN.TXT", "ORVANE.DAT"}));

  station.env.fault = Fault::kNone;
  station.keys.TypeLine("K").TypeLine("7");
  manager.RecordCard();
  EXPECT_EQ(station.Database(), Entries({"Z;1", "M;0", "K;7"}));
  EXPECT_EQ(manager.ExitProgram(), std::optional<int>(0));
  EXPECT_EQ(station.Database(), Entries({"Z;1", "M;0", "K;7"}));
}

// A;0 and B;0 both go. With no entries there is no progress line to overwrite the QRX that saving
// puts on row 24.
TEST(PurgeTest, AllRemovedThenLeavingShowsQrxAndKeepsTheFileEmpty) {
  Station station(Entries({"A;0"}));
  station.Choose(1).keys.TypeLine("B").TypeLine("");  // added with 0
  station.Choose(5);
  station.keys.Key(console::keys::kEsc);
  EXPECT_EQ(station.Run(), 0);
  EXPECT_EQ(station.Database(), "");
  EXPECT_TRUE(station.dir.Exists("ORVANE.DAT"));
  EXPECT_EQ(station.Row(24).substr(0, 4), "QRX ");
}

}  // namespace
}  // namespace manager
