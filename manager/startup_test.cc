/*
 * Checks the work done before the main menu: sizing the table, reading the interface texts,
 * loading ORVANE.DAT and drawing the progress line. TableCapacityFor and CentreText are called as
 * plain functions; the other tests go through a Station and then look at console rows, files and
 * the manager's state. Whatever start-up reads, such as free_memory or a replaced KASTRYN.TXT,
 * must be in place before StartUp or Run. The progress tests set EntryCount on a started manager,
 * so they need no file of that size.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "manager/testing/station.h"

namespace manager {
namespace {

using testing::Entries;
using testing::Station;

// The capacity is (sum - 10000) / 13, cut towards zero: -1000 / 13 gives -76. A quotient of 32768
// or more is replaced by 32500, so one byte more can shrink the table: 435983 gives 32767, but
// 435984 gives exactly 32768 and therefore 32500.
TEST(TableCapacityTest, FollowsTheFreeMemoryFigures) {
  struct Case {
    std::array<int64_t, 3> figures;
    int32_t capacity;
  } cases[] = {
      {{10013, 0, 0}, 1},
      {{4000, 6000, 13}, 1},  // the three figures are added
      {{435983, 0, 0}, 32767},
      {{435984, 0, 0}, 32500},
      {{65520, 655360, 8192}, 32500},
      {{10012, 0, 0}, 0},
      {{9000, 0, 0}, -76},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TableCapacityFor(c.figures), c.capacity) << c.figures[0] << " " << c.figures[1];
  }
}

// 9999 bytes give capacity 0, and RunKastryn returns before it builds a Manager. The screen stays
// as constructed, and the missing database is not created as a normal start-up would do.
TEST(StartUpTest, TooLittleMemoryEndsBeforeTheScreenOrTheFile) {
  Station station(nullptr);
  station.env.free_memory = {9999, 0, 0};
  EXPECT_NE(station.Run(), 0);
  EXPECT_NE(station.err.str().find("memory"), std::string::npos);
  EXPECT_EQ(station.keys.shows(), 0);
  EXPECT_TRUE(station.console.screen().cells == console::Screen{}.cells);
  EXPECT_FALSE(station.dir.Exists("ORVANE.DAT"));
}

TEST(StartUpTest, LoadScreenShowsTitleLoadingAndLastProgress) {
  Station station(Entries({"F6ABC;3"}));
  Manager& manager = station.StartUp();
  // The title has 12 characters, so (80 - 12) / 2 = 34 blanks stand before it.
  EXPECT_EQ(station.Row(1), std::string(34, ' ') + "KASTRYN TEST" + std::string(34, ' '));
  EXPECT_EQ(station.Row(23).substr(0, 8), "Loading ");
  EXPECT_EQ(station.Row(24).substr(0, 13), "Done 100.00% ");
  // Attribute 0x17 is background 1 and foreground 7, as set by DrawScreenFrame.
  EXPECT_EQ(station.console.screen().At(24, 1).attribute, 0x17);
  EXPECT_EQ(manager.state().EntryCount, 1);
  EXPECT_EQ(manager.Entry(1).Text(), "F6ABC;3      ");
}

// The percentage is cut, not rounded: 2 * 10000 / 3 = 6666 shows as 66.66. An entry number above
// the count, 5 of 4, stops at 100.00. The row is filled with # first, so the # after the text
// proves that nothing is written past it.
TEST(StartUpTest, ProgressText) {
  struct Case {
    int32_t i, entries;
    const char* text;
  } cases[] = {
      {1, 3, "Done 33.33%"}, {2, 3, "Done 66.66%"},  {3, 3, "Done 100.00%"},
      {1, 2000, "Done 0.05%"}, {1, 20000, "Done 0.00%"}, {5, 4, "Done 100.00%"},
  };
  Station station;
  Manager& manager = station.StartUp();
  for (const Case& c : cases) {
    manager.state().EntryCount = static_cast<int16_t>(c.entries);
    station.console.PrintAt(std::string(80, '#'), 24, 1);
    manager.ShowProgress(c.i);
    std::string text = c.text;
    EXPECT_EQ(station.Row(24).substr(0, text.size() + 1), text + "#") << c.i << "/" << c.entries;
  }
}

// In a loop over the entries the row shows the value of every call, also
// where most calls give the value shown already; a new loop writes its
// first value again, over whatever the row shows.
TEST(StartUpTest, ProgressOfEveryEntryOfALoop) {
  Station station;
  Manager& manager = station.StartUp();
  for (int32_t entries : {1, 3, 7, 2000, 20000, 32500}) {
    manager.state().EntryCount = static_cast<int16_t>(entries);
    for (int loop = 0; loop < 2; ++loop) {
      station.console.PrintAt(std::string(80, ' '), 24, 1);
      station.console.PrintAt("QRX", 24, 1);
      // WriteProgress also works out the entry at which the figure next changes. For 32500 entries
      // the first call gives (32500 + 9999) / 10000 = 4, and entry 4 is indeed the first to reach
      // 0.01%. With one entry, the second loop repeats the same call and must still replace the
      // QRX.
      for (int32_t i = 1; i <= entries; ++i) {
        manager.ShowProgress(i);
        const int32_t p = i * 10000 / entries;
        char text[32];
        std::snprintf(text, sizeof text, "Done %d.%02d%%", p / 100, p % 100);
        ASSERT_EQ(station.Row(24).substr(0, std::strlen(text) + 1), std::string(text) + " ") << i << "/" << entries;
      }
    }
  }
}

TEST(StartUpTest, LoadsWholeEntriesOnlyAndCreatesAMissingFile) {
  // 27 bytes hold two entries of 13; the odd byte is not loaded.
  Station partial(Entries({"A;1", "B;2"}) + "X");
  EXPECT_EQ(partial.StartUp().state().EntryCount, 2);

  Station missing(nullptr);
  EXPECT_EQ(missing.StartUp().state().EntryCount, 0);
  EXPECT_TRUE(missing.dir.Exists("ORVANE.DAT"));
  EXPECT_EQ(missing.Database(), "");
}

// StartUp sizes the table to its full capacity, so slot 2 exists although only one entry was
// loaded.
TEST(StartUpTest, UnusedSlotsAreZeroed) {
  Station station(Entries({"A;1"}));
  Manager& manager = station.StartUp();
  ASSERT_EQ(manager.state().QslTable.size(), 32500u);
  EXPECT_EQ(manager.Entry(2), database::QslEntry{});
}

// Lines may end with CR LF, with LF alone or at the end of the file, and their blanks are kept.
// Byte 0x1A ends the text, so the e behind it is never read. That literal is split because \x1a
// would otherwise take in the e as another hex digit.
TEST(LoadTextsTest, LinesAsRead) {
  struct Case {
    const char* file;
    std::vector<std::string> lines;  // UiText(1) on; the rest stay empty
  } cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"a\r\nb\r\nc\r\nd\r\n\x1a" "e\r\n", {"a", "b", "c", "d"}},
      {"  lead \r\nunix\nend", {"  lead ", "unix", "end"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    Station station;
    station.dir.Write("KASTRYN.TXT", c.file);
    Manager& manager = station.StartUp();
    for (int n = 1; n <= kUiTextLines; ++n) {
      size_t i = static_cast<size_t>(n - 1);
      EXPECT_EQ(manager.UiText(n), i < c.lines.size() ? c.lines[i] : "") << c.file << " line " << n;
    }
  }
}

TEST(LoadTextsTest, ReadsThirtyLinesAtMost) {
  Station station;
  std::string file;
  for (int n = 1; n <= 31; ++n) file += "L" + std::to_string(n) + "\r\n";
  station.dir.Write("KASTRYN.TXT", file);
  Manager& manager = station.StartUp();
  EXPECT_EQ(manager.UiText(30), "L30");
}

// An odd remainder is cut, (80 - 25) / 2 = 27, and nothing is added on the right. Text wider than
// the screen gets no blanks and is not shortened.
TEST(CentreTextTest, BlanksBeforeTheText) {
  EXPECT_EQ(CentreText(std::string(25, 'x'), 80), std::string(27, ' ') + std::string(25, 'x'));
  EXPECT_EQ(CentreText(std::string(81, 'x'), 80), std::string(81, 'x'));
  EXPECT_EQ(CentreText(std::string(90, 'x'), 80), std::string(90, 'x'));
  EXPECT_EQ(CentreText("", 80), std::string(40, ' '));
}

}  // namespace
}  // namespace manager
