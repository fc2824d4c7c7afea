/*
 * Drives the manager with scripted keys and checks what it leaves behind: the captured screens,
 * the cursor, the database file and the number of unread keys. The menu tests queue their keys
 * before Run, because Run comes back only once those keys leave the menu or hang up. The two wait
 * helpers at the end are called directly after StartUp, without the menu loop. Each case builds
 * its own Station, so no table or file carries over to the next.
 */
#include <gtest/gtest.h>

#include <functional>

#include "database/search.h"
#include "manager/testing/station.h"

namespace manager {
namespace {

using console::keys::kDown;
using console::keys::kEnter;
using console::keys::kEsc;
using console::keys::kUp;
using testing::Entries;
using testing::Station;

// Out of order on purpose: any full rewrite would sort it.
const std::string kUnsorted = Entries({"W1AW;2", "DL1AA;1"});

TEST(MainMenuTest, StatusRowAndMenuBox) {
  Station station(kUnsorted);
  station.keys.Key(kEsc);
  EXPECT_EQ(station.Run(), 0);
  ASSERT_FALSE(station.keys.screens().empty());
  // Numbers are written with a blank on either side, and " (max)" brings one more, hence the two
  // blanks after 32500. The text takes 22 columns, and 58 blanks fill the row to 80.
  EXPECT_EQ(station.RowAt(0, 3), "Held: 2 / 32500  (max)" + std::string(58, ' '));
  EXPECT_EQ(station.RowAt(0, 4), std::string(80, ' '));
  // A centred box of six items, the first highlighted.
  EXPECT_NE(station.RowAt(0, 11).find("Record"), std::string::npos);
  // Six items from row 11 downwards put the last one on row 16.
  EXPECT_NE(station.RowAt(0, 16).find("Quit"), std::string::npos);
  EXPECT_NE(station.RowAt(0, 9).find("Menu"), std::string::npos);
}

TEST(MainMenuTest, EmptyDatabaseStatusRow) {
  Station station;
  station.keys.Key(kEsc);
  station.Run();
  EXPECT_EQ(station.RowAt(0, 3).substr(0, 23), "Held: 0 / 32500  (max) ");
}

TEST(MainMenuTest, LeavingWithoutNewCallsignWritesNothing) {
  // Up from item 1 wraps round to item 6, so Enter there and a plain Esc both end in ExitProgram.
  for (auto leave : {std::vector<int16_t>{kEsc}, std::vector<int16_t>{kUp, kEnter}}) {
    Station station(kUnsorted);
    for (int16_t key : leave) station.keys.Key(key);
    EXPECT_EQ(station.Run(), 0);
    EXPECT_EQ(station.Database(), kUnsorted);
    EXPECT_EQ(station.Row(24).find("QRX"), std::string::npos);
    // ExitProgram parks the cursor here last, whether or not it saved.
    EXPECT_EQ(station.console.screen().cursor_row, 24);
    EXPECT_EQ(station.console.screen().cursor_column, 80);
    EXPECT_EQ(station.keys.KeysLeft(), 0u);
  }
}

TEST(MainMenuTest, LeavingAfterNewCallsignsWritesThemInOrder) {
  Station station;
  for (const char* call : {"aaaab", "AAAA", "AAAA1"}) {
    station.Choose(1).keys.TypeLine(call).TypeLine("2");
  }
  station.keys.Key(kEsc);
  EXPECT_EQ(station.Run(), 0);
  // The expected order compares entries with their semicolon: '1' sorts before ';' and ';' before
  // 'B', so AAAA1 comes ahead of AAAA and AAAAB last. The call typed in lower case is stored in
  // capitals.
  EXPECT_EQ(station.Database(), Entries({"AAAA1;2", "AAAA;2", "AAAAB;2"}));
  EXPECT_EQ(station.Row(23).substr(0, 8), "Writing ");
  EXPECT_EQ(station.Row(24).substr(0, 13), "Done 100.00% ");
  EXPECT_EQ(station.console.screen().cursor_row, 24);
  EXPECT_EQ(station.console.screen().cursor_column, 80);
  // Looks the callsign up in the file itself, not in the manager's table.
  EXPECT_EQ(database::LookupCount(station.env, "ORVANE.DAT", "AAAAB").count, 2);
}

// A hang-up or a termination signal does what leaving does, with nobody to
// ask: a new callsign is sorted in and saved, a changed count is already in
// the file, an unchanged table is not written, and no key is waited for.
TEST(MainMenuTest, HangUpSavesWhatLeavingWouldSave) {
  using console::testing::kHangUp;
  const std::string file = Entries({"A;1", "W1AW;2"});
  struct Case {
    const char* when;
    std::string database;
    std::function<void(Station&)> keys;
    platform::testing::Fault fault;
    std::string saved;
  } cases[] = {
      {"in the main menu", file,
       [](Station& s) {
         // One new callsign and one changed count in the same run: both must be in the saved file,
         // with NEWCALL sorted between the old entries.
         s.Choose(1).keys.TypeLine("newcall").TypeLine("5");
         s.Choose(1).keys.TypeLine("a").TypeLine("9");
       },
       platform::testing::Fault::kNone, Entries({"A;9", "NEWCALL;5", "W1AW;2"})},
      {"at the count of a new callsign", file, [](Station& s) { s.Choose(1).keys.TypeLine("newcall"); },
       platform::testing::Fault::kNone, Entries({"A;1", "NEWCALL;0", "W1AW;2"})},
      {"with nothing added", kUnsorted, [](Station& s) { s.Choose(1).keys.Type("ne"); },
       platform::testing::Fault::kNone, kUnsorted},
  };
  for (const Case& c : cases) {
    Station station(c.database);
    c.keys(station);
    station.keys.Key(kHangUp);
    station.env.fault = c.fault;
    // The hang-up key surfaces as an exception out of Run, so there is no exit status to check,
    // only what was saved on the way out.
    EXPECT_THROW(station.Run(), console::testing::HungUp) << c.when;
    EXPECT_EQ(station.Database(), c.saved) << c.when;
    EXPECT_EQ(station.keys.KeysLeft(), 0u) << c.when;
    EXPECT_EQ(station.Row(25).find("NOT"), std::string::npos) << c.when;
  }
}

TEST(MainMenuTest, EveryPassStartsOnItemOne) {
  Station station(kUnsorted);
  station.Choose(4).keys.Type(" ");  // statistics, then the space bar
  station.keys.Key(kEnter);          // item 1 again: recording
  // Enter on the empty call prompt goes back to the menu, where Esc leaves.
  station.keys.Key(kEnter).Key(kEsc);
  EXPECT_EQ(station.Run(), 0);
  // Had the highlight stayed on item 4, the Enter would have opened the statistics again and no
  // call prompt would be found.
  EXPECT_EQ(station.FindRow("Call:").substr(0, 6), "Call: ");
  EXPECT_EQ(station.keys.KeysLeft(), 0u);
}

TEST(WaitForKeyInTest, ReturnsThePositionOfTheKeyAndIgnoresOthers) {
  struct Case {
    std::vector<int16_t> keys;
    int16_t result;
  } cases[] = {
      {{'a'}, 2}, {{'A'}, 2}, {{' '}, 1}, {{kUp, kDown, kEnter, 'x', 'b', 'a'}, 2}, {{'@', ' '}, 1},
  };
  for (const Case& c : cases) {
    Station station;
    Manager& manager = station.StartUp();
    for (int16_t key : c.keys) station.keys.Key(key);
    // The result counts from 1 within the given keys, and a letter matches in either case: 'a'
    // gives 2, the blank 1.
    EXPECT_EQ(manager.WaitForKeyIn(" A"), c.result);
    EXPECT_EQ(station.keys.KeysLeft(), 0u);
  }
}

TEST(WaitForSpaceTest, CentredPromptAtTheCursor) {
  Station station;
  Manager& manager = station.StartUp();
  station.console.MoveCursor(25, 1);
  station.keys.Type("x ");
  manager.WaitForSpace();
  // The prompt's 11 characters leave 69 blanks, and the odd one goes to the right: 34 + 11 + 35 =
  // 80.
  EXPECT_EQ(station.Row(25), std::string(34, ' ') + "Press space" + std::string(35, ' '));
  EXPECT_EQ(station.keys.KeysLeft(), 0u);
}

}  // namespace
}  // namespace manager
