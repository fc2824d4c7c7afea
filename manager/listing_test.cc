/*
 * Checks the listing and the totals cell by cell against whole 80-column rows. Most tests load a
 * table into a Station, queue the keys the operator will press, call one Manager method and then
 * compare rows. RowAt looks at the screen as it stood at a given key wait, counted from 0, while
 * Row looks at the screen at the end. An empty key queue afterwards shows that the method waited
 * as often as expected.
 */
#include <gtest/gtest.h>

#include "database/numbers.h"
#include "database/text.h"
#include "manager/testing/station.h"

namespace manager {
namespace {

using console::keys::kEsc;
using console::keys::kUp;
using testing::Entries;
using testing::NumberedEntries;
using testing::Station;

// One listed entry as the screen shows it: a positive number is written with a blank on both
// sides, then "- " and the entry filled to 13 columns. Cell(1, "E1;1") therefore starts with " 1 -
// E1;1".
std::string Cell(int n, const std::string& entry) {
  return " " + std::to_string(n) + " - " + database::LeftJustify(entry, 13);
}

// With no entries the row counter stays 0, so neither the pause nor the final wait is reached.
TEST(ListOnScreenTest, EmptyTableReturnsAtOnce) {
  Station station;
  Manager& manager = station.StartUp();
  manager.ListOnScreen();
  EXPECT_EQ(station.keys.waits(), 0);
  EXPECT_EQ(station.Row(3), std::string(80, ' '));
}

// Twenty entries fill rows 3 to 22 exactly, which puts the pause on row 23. The arrow and the x
// are ignored there and the space goes on; the row counter is 0 again by then, so no second wait
// follows.
TEST(ListOnScreenTest, TwentyEntriesPauseOnceAndEnd) {
  Station station(NumberedEntries(20));
  Manager& manager = station.StartUp();
  station.keys.Keys({kUp, 'x', ' '});
  manager.ListOnScreen();
  EXPECT_EQ(station.keys.KeysLeft(), 0u);
  EXPECT_EQ(station.RowAt(0, 3), database::LeftJustify(Cell(1, "E1;1"), 80));
  EXPECT_EQ(station.RowAt(0, 22), database::LeftJustify(Cell(20, "E20;20"), 80));
  EXPECT_EQ(station.RowAt(0, 23), database::LeftJustify(std::string(35, ' ') + "Space or A", 80));
  EXPECT_EQ(station.keys.screens().size(), 3u);  // three keys at the one pause, no WaitForSpace
}

TEST(ListOnScreenTest, ColumnsOfAPage) {
  Station station(NumberedEntries(61));
  Manager& manager = station.StartUp();
  station.keys.Type("  ");  // the pause, then WaitForSpace after entry 61
  manager.ListOnScreen();
  EXPECT_EQ(station.keys.KeysLeft(), 0u);
  // The second and third columns start at 25 and 50, so the text before them is filled to 24 and
  // 49 columns.
  const std::string first_row = database::LeftJustify(
      database::LeftJustify(database::LeftJustify(Cell(1, "E1;1"), 24) + Cell(21, "E21;21"), 49) + Cell(41, "E41;41"),
      80);
  EXPECT_EQ(station.RowAt(0, 3), first_row);
  // After the pause entry 61 comes alone, below the pause line.
  EXPECT_EQ(station.RowAt(1, 24), database::LeftJustify(Cell(61, "E61;61"), 80));
  EXPECT_EQ(station.RowAt(1, 25), database::LeftJustify(std::string(34, ' ') + "Press space", 80));
}

// The last row that has a third column: its entry is the last of the
// page when the page is full (60) and when it is not (55).
TEST(ListOnScreenTest, LastEntryInTheThirdColumn) {
  // The third column ends at row entries - 40. With 55 entries row 15 holds 15, 35 and 55, while
  // row 16 holds only 16 and 36.
  struct Case {
    int entries;
    int last_full_row;  // of the page, 1 to 20
  } cases[] = {{60, 20}, {55, 15}};
  for (const Case& c : cases) {
    Station station(NumberedEntries(c.entries));
    Manager& manager = station.StartUp();
    station.keys.Type(" ");
    manager.ListOnScreen();
    EXPECT_EQ(station.keys.KeysLeft(), 0u);
    auto row_of = [](int a, int b, int third) {
      std::string row = database::LeftJustify(Cell(a, "E" + std::to_string(a) + ";" + std::to_string(a)), 24) +
                        Cell(b, "E" + std::to_string(b) + ";" + std::to_string(b));
      if (third > 0) {
        row = database::LeftJustify(row, 49) + Cell(third, "E" + std::to_string(third) + ";" + std::to_string(third));
      }
      return database::LeftJustify(row, 80);
    };
    // Row r of the page is screen row 2 + r, because the listing starts on row 3.
    const int r = c.last_full_row;
    EXPECT_EQ(station.RowAt(0, 2 + r), row_of(r, r + 20, r + 40)) << c.entries << " entries";
    if (r < 20) {
      EXPECT_EQ(station.RowAt(0, 3 + r), row_of(r + 1, r + 21, 0)) << c.entries << " entries";
    }
    EXPECT_EQ(station.RowAt(0, 22), row_of(20, 40, c.entries >= 60 ? 60 : 0)) << c.entries << " entries";
  }
}

// The smallest table with a second column: 1 + 20 equals the entry count, so only the first row
// has two cells.
TEST(ListOnScreenTest, SecondColumnOfAShortList) {
  Station station(NumberedEntries(21));
  Manager& manager = station.StartUp();
  station.keys.Type(" ");
  manager.ListOnScreen();
  EXPECT_EQ(station.RowAt(0, 3), database::LeftJustify(database::LeftJustify(Cell(1, "E1;1"), 24) + Cell(21, "E21;21"), 80));
}

// The 130 entries would need pauses after 60 and 120 and a final wait. One A must skip all of
// that, in either case of the letter, so that the Esc queued after it reaches the main menu and
// ends the run.
TEST(ListOnScreenTest, AAtThePauseEndsTheListing) {
  for (char key : {'a', 'A'}) {
    Station station(NumberedEntries(130));
    station.Choose(2).keys.Key(key).Key(kEsc);
    EXPECT_EQ(station.Run(), 0);
    EXPECT_EQ(station.keys.KeysLeft(), 0u);
    EXPECT_EQ(station.FindRow(" 61 - "), "");
  }
}

// The totals are 3 - 1 + 0 = 2, then 42 - 32768 - 32768 = -65494, which needs more than 16 bits,
// and 1 + 2 + ... + 240 = 28920. An entry such as 42XYZ, without a semicolon, counts as 42. The
// step from 240 to 241 entries starts the second page.
TEST(ShowStatisticsTest, EntriesTotalAndPages) {
  struct Case {
    std::string file;
    const char* entries;
    const char* total;
    const char* pages;
  } cases[] = {
      {"", "Held: 0 ", "Cards: 0 ", "Pages: 0 "},
      {Entries({"A;3", "B;-1", "C;0"}), "Held: 3 ", "Cards: 2 ", "Pages: 1 "},
      {Entries({"42XYZ", "B;-32768", "C;-32768"}), "Held: 3 ", "Cards:-65494 ", "Pages: 1 "},
      {NumberedEntries(240), "Held: 240 ", "Cards: 28920 ", "Pages: 1 "},
      {NumberedEntries(241), "Held: 241 ", "Cards: 29161 ", "Pages: 2 "},
  };
  for (const Case& c : cases) {
    Station station(c.file);
    Manager& manager = station.StartUp();
    // The x must be ignored by the final wait and the space must end it.
    station.keys.Type("x ");
    manager.ShowStatistics();
    EXPECT_EQ(station.keys.KeysLeft(), 0u);
    EXPECT_EQ(station.Row(3), database::LeftJustify(c.entries, 80));
    EXPECT_EQ(station.Row(4), database::LeftJustify(c.total, 80));
    EXPECT_EQ(station.Row(5), database::LeftJustify(c.pages, 80));
    EXPECT_EQ(station.Row(23).substr(0, 9), "Counting ");
    EXPECT_EQ(station.Row(25), database::LeftJustify(std::string(34, ' ') + "Press space", 80));
  }
}

}  // namespace
}  // namespace manager
