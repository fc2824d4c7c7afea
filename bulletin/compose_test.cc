/*
 * Checks the composed bulletins, their row layout and their BIDs. ListOf and Station build card
 * lists whose total matches their counts, Frame gives a fixed title and fixed lines around the
 * rows, and Lines and ReadBack take a finished text apart again, so that its callsigns and counts
 * can be compared with the list that went in. The number of parts at a given limit depends on the
 * lines in Frame, so changing one shifts where the tests cut.
 */
#include "bulletin/compose.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace bulletin {
namespace {

CardList ListOf(const std::vector<WaitingCards>& calls) {
  CardList list{calls, 0};
  // The total line prints list.Cards as it stands, so it must be the sum of the counts here too.
  for (const WaitingCards& call : calls) list.Cards += call.Count;
  return list;
}

// n callsigns F5AA0, F5AA1, ... (digits, then letters), count k % 7 + 1.
CardList Station(size_t n) {
  std::vector<WaitingCards> calls;
  for (size_t k = 0; k < n; ++k) {
    // k = 0 gives F0AB0, k = 99 F0AB99, k = 100 F1AB0 and k = 299 F2AB99; the callsigns repeat
    // from k = 1000.
    calls.push_back({"F" + std::to_string(k / 100 % 10) + "AB" + std::to_string(k % 100), static_cast<int16_t>(k % 7 + 1)});
  }
  return ListOf(calls);
}

BulletinFrame Frame(size_t max_bytes) {
  BulletinFrame frame;
  frame.To = "QSL";
  frame.OwnCall = "F6ZZZ";
  frame.Title = "Cards waiting at F6ZZZ 12-2026";
  frame.Before = {"Cards are waiting for:", ""};
  frame.After = {"", "73 de F6ZZZ"};
  frame.MaxBytes = max_bytes;
  return frame;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    // Without this, npos + 2 would wrap to 1 and the loop would start over near the front of the
    // text.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The callsigns and counts of the rows, read back as a reader would:
// pairs of words between the line after the "before" lines and the empty
// line before the total.
std::vector<WaitingCards> ReadBack(const Bulletin& bulletin, size_t before_lines) {
  std::vector<std::string> lines = Lines(bulletin.Text);
  std::vector<WaitingCards> calls;
  // The 2 skips the SB line and the title. before_lines must count an empty line of the frame too,
  // or the loop would end there, before the first row.
  for (size_t i = 2 + before_lines; i < lines.size() && !lines[i].empty(); ++i) {
    std::istringstream row(lines[i]);
    std::string call;
    int count;
    while (row >> call >> count) calls.push_back({call, static_cast<int16_t>(count)});
  }
  return calls;
}

TEST(ComposeBulletins, OneBulletinInTheBoardsImportForm) {
  // The widest callsign, F5ABC/P, and the widest count, 110, make cells of 7 + 1 + 3 = 11
  // characters, so 6 fit in a line and the other 3 callsigns go to a second row.
  CardList list = ListOf({{"4X6TT", 3}, {"9A3ZZ", 1}, {"CT1BOH", 4}, {"DK5RT", 12}, {"DL1ABC", 3},
                          {"EA3FGH", 4}, {"EI7CD", 1}, {"F5ABC/P", 1}, {"W1AW", 110}});
  BulletinFrame frame = Frame(8000);
  frame.To = "QSL@FRA";
  Composition composition = ComposeBulletins(frame, list, SeriesFor("F6ZZZ", {2026, 12, 1}, 1));
  ASSERT_EQ(composition.Error, "");
  ASSERT_EQ(composition.Parts.size(), 1u);
  EXPECT_EQ(composition.Parts[0].Bid, "F6ZZZ261201");
  EXPECT_EQ(composition.Parts[0].Text,
            "SB QSL @ FRA < F6ZZZ $F6ZZZ261201\r\n"
            "Cards waiting at F6ZZZ 12-2026\r\n"
            "Cards are waiting for:\r\n"
            "\r\n"
            "4X6TT     3  9A3ZZ     1  CT1BOH    4  DK5RT    12  DL1ABC    3  EA3FGH    4\r\n"
            "EI7CD     1  F5ABC/P   1  W1AW    110\r\n"
            "\r\n"
            "Total: 9 callsigns, 139 cards\r\n"
            "\r\n"
            "73 de F6ZZZ\r\n"
            "/EX\r\n");
}

TEST(ComposeBulletins, OneCallsignOneCard) {
  BulletinFrame frame = Frame(8000);
  frame.Before.clear();
  frame.After.clear();
  // The month given here reaches only the BID: the title is taken from the frame as it stands and
  // keeps 12-2026.
  Composition composition = ComposeBulletins(frame, ListOf({{"OK1DX", 1}}), SeriesFor("F6ZZZ", {2027, 1, 1}, 1));
  ASSERT_EQ(composition.Parts.size(), 1u);
  EXPECT_EQ(composition.Parts[0].Text,
            "SB QSL < F6ZZZ $F6ZZZ270101\r\n"
            "Cards waiting at F6ZZZ 12-2026\r\n"
            "OK1DX 1\r\n"
            "\r\n"
            "Total: 1 callsign, 1 card\r\n"
            "/EX\r\n");
}

TEST(LayoutFor, AsManyEqualCellsAsFitInALine) {
  struct Case {
    std::vector<WaitingCards> calls;
    size_t call_width, count_width, columns;
  };
  const Case cases[] = {
      {{{"W1AW", 1}}, 4, 1, 10},                        // 10 * 6 + 9 * 2 = 78
      {{{"F5ABC", 9}}, 5, 1, 9},                        // 9 * 7 + 8 * 2 = 79
      {{{"DL1ABC", 999}, {"F6A", 1}}, 6, 3, 6},         // 6 * 10 + 5 * 2 = 70
      {{{"ABCDEFGHIJKL", 1}, {"F6A", 32767}}, 12, 5, 4},  // 4 * 18 + 3 * 2 = 78
  };
  for (const Case& c : cases) {
    ColumnLayout layout = LayoutFor(c.calls);
    EXPECT_EQ(layout.CallWidth, c.call_width);
    EXPECT_EQ(layout.CountWidth, c.count_width);
    EXPECT_EQ(layout.Columns, c.columns);
    size_t cell = layout.CallWidth + 1 + layout.CountWidth;
    // The two checks hold the column count from both sides: with cells of 7, 9 columns fill the 79
    // characters exactly and 10 would need 88.
    EXPECT_LE(layout.Columns * cell + (layout.Columns - 1) * 2, 79u);
    EXPECT_GT((layout.Columns + 1) * cell + layout.Columns * 2, 79u) << "one more column would not fit";
  }
}

TEST(FormatRows, AlignsCountsRightAndEndsShortRowsWithoutBlanks) {
  std::vector<WaitingCards> calls;
  for (int k = 0; k < 15; ++k) calls.push_back({k % 2 ? "DL1ABC" : "F6A", static_cast<int16_t>(k * 7 + 1)});
  ColumnLayout layout = LayoutFor(calls);
  ASSERT_EQ(layout.Columns, 7u);
  EXPECT_EQ(FormatRows(calls, 0, calls.size(), layout),
            "F6A     1  DL1ABC  8  F6A    15  DL1ABC 22  F6A    29  DL1ABC 36  F6A    43\r\n"
            "DL1ABC 50  F6A    57  DL1ABC 64  F6A    71  DL1ABC 78  F6A    85  DL1ABC 92\r\n"
            "F6A    99\r\n");
  // Columns are counted from the first call asked for, not from the start of the list, so call 3
  // opens a row.
  EXPECT_EQ(FormatRows(calls, 3, 5, layout), "DL1ABC 22  F6A    29\r\n");
}

TEST(ComposeBulletins, CutsAtTheByteLimitWithoutSplittingACallsign) {
  const CardList list = Station(300);
  const BidSeries bids = SeriesFor("F6ZZZ", {2026, 12, 1}, 1);
  const size_t whole = ComposeBulletins(Frame(1'000'000), list, bids).Parts.at(0).Text.size();
  // The 300 callsigns make 38 rows of up to 80 bytes, and the lines around them are reckoned at
  // 215 bytes: a limit of 900 leaves room for 8 rows and gives 5 parts, a limit of 400 for 2 rows
  // and gives 19.
  for (size_t max_bytes : {whole, whole - 1, whole / 2, size_t{2000}, size_t{900}, size_t{400}}) {
    SCOPED_TRACE(max_bytes);
    Composition composition = ComposeBulletins(Frame(max_bytes), list, bids);
    ASSERT_EQ(composition.Error, "");
    const std::vector<Bulletin>& parts = composition.Parts;
    EXPECT_EQ(parts.size() == 1, max_bytes >= whole);
    std::vector<WaitingCards> read_back;
    size_t fewest_rows = SIZE_MAX, most_rows = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
      const Bulletin& part = parts[k];
      EXPECT_LE(part.Text.size(), max_bytes);
      EXPECT_EQ(part.Bid, bids.Bid(k + 1));
      EXPECT_TRUE(part.Text.starts_with("SB QSL < F6ZZZ $" + part.Bid + "\r\n" + part.Title + "\r\n"));
      EXPECT_TRUE(part.Text.ends_with("73 de F6ZZZ\r\n/EX\r\n"));
      EXPECT_LE(part.Title.size(), kTitleBytes);
      std::vector<WaitingCards> calls = ReadBack(part, 2);
      if (parts.size() > 1) {
        std::string range = list.Calls[part.First].Callsign + "-" + list.Calls[part.Last - 1].Callsign;
        EXPECT_EQ(part.Title, "Cards waiting at F6ZZZ 12-2026 (" + std::to_string(k + 1) + "/" +
                                  std::to_string(parts.size()) + ") " + range);
        // The part's own callsigns and cards, then the whole list's.
        int64_t cards = 0;
        for (const WaitingCards& call : calls) cards += call.Count;
        EXPECT_NE(part.Text.find("\r\nPart " + std::to_string(k + 1) + "/" + std::to_string(parts.size()) + ": " +
                                 AmountText(calls.size(), cards) + "\r\n"),
                  std::string::npos);
        // 42 full rounds of 1 to 7 are 42 * 28 = 1176 cards, and the last 6 callsigns add 21.
        EXPECT_NE(part.Text.find("\r\nIn all: 300 callsigns, 1197 cards\r\n"), std::string::npos);
      }
      // The parts of one cut have equally many lines around their rows, so a difference in lines
      // is a difference in rows.
      size_t rows = Lines(part.Text).size();
      fewest_rows = std::min(fewest_rows, rows);
      most_rows = std::max(most_rows, rows);
      read_back.insert(read_back.end(), calls.begin(), calls.end());
    }
    EXPECT_LE(most_rows - fewest_rows, 1u) << "the parts are as even as the rows allow";
    ASSERT_EQ(read_back.size(), list.Calls.size());
    for (size_t i = 0; i < read_back.size(); ++i) {
      EXPECT_EQ(read_back[i].Callsign, list.Calls[i].Callsign);
      EXPECT_EQ(read_back[i].Count, list.Calls[i].Count);
    }
  }
}

TEST(ComposeBulletins, LongTitleIsCutSoThatPartAndRangeStayVisible) {
  BulletinFrame frame = Frame(400);
  frame.Title = "QSL cards now waiting at the bureau of F6ZZZ, month of 12-2026";
  Composition composition = ComposeBulletins(frame, Station(40), SeriesFor("F6ZZZ", {2026, 12, 1}, 1));
  ASSERT_GT(composition.Parts.size(), 1u);
  const Bulletin& first = composition.Parts[0];
  // The frame's title has 62 characters and the suffix " (1/3) F0AB0-F0AB15" has 19, so 41 stay,
  // ending in "F6". No blank is trimmed there, which makes the length exactly 60.
  EXPECT_EQ(first.Title.size(), kTitleBytes);
  EXPECT_TRUE(first.Title.starts_with("QSL cards now waiting at the bureau")) << first.Title;
  EXPECT_TRUE(first.Title.ends_with(" (1/" + std::to_string(composition.Parts.size()) + ") F0AB0-F0AB" +
                                    std::to_string(first.Last - 1)))
      << first.Title;

  // Now everything fits in one bulletin and the title is cut only to the board's length. Its 60th
  // character is no blank, so substr alone gives the expected text.
  frame.MaxBytes = 1'000'000;
  composition = ComposeBulletins(frame, Station(40), SeriesFor("F6ZZZ", {2026, 12, 1}, 1));
  EXPECT_EQ(composition.Parts.at(0).Title, frame.Title.substr(0, kTitleBytes));
}

TEST(ComposeBulletins, NoPartIsLargerThanTheLimitWithATitleOfTheBoardsLength) {
  // A title of 60 characters or more leaves the reckoning of a part's size
  // no slack, and so do nine long callsigns in three rows, whose parts count
  // as many digits as the whole list: every line, "/EX" too, must count.
  BulletinFrame frame = Frame(0);
  frame.Title = "QSL cards now waiting at the bureau of F6ZZZ, month of 12-2026";
  std::vector<WaitingCards> nine;
  // Callsigns of 12 characters and counts of two digits make cells of 15, 4 to a row.
  for (int16_t k = 0; k < 9; ++k) nine.push_back({"DL0ABCDEFGH" + std::to_string(k), static_cast<int16_t>(90 + k)});
  const BidSeries bids = SeriesFor("F6ZZZ", {2026, 12, 1}, 1);
  for (const CardList& list : {ListOf(nine), Station(120)}) {
    size_t cut = 0;
    // The limit grows by single bytes, as a reckoning that is a little short shows only where the
    // rows fill a part almost to the last byte. The nine callsigns are cut only from 273 to 322
    // bytes: below that the limit is refused, and from 323 the whole list fits.
    for (size_t max_bytes = 200; max_bytes <= 3000; ++max_bytes) {
      frame.MaxBytes = max_bytes;
      const Composition composition = ComposeBulletins(frame, list, bids);
      if (composition.Parts.size() < 2) continue;
      ++cut;
      for (const Bulletin& part : composition.Parts) {
        ASSERT_LE(part.Text.size(), max_bytes) << part.Title;
      }
    }
    // Fails when nearly every limit was skipped above and the size check hardly ran.
    EXPECT_GT(cut, 10u) << "parts were composed";
  }
}

TEST(ComposeBulletins, RefusesALimitBelowOneRowOrBeyondTheMonthsIds) {
  const CardList list = Station(300);
  // One row needs 215 + 80 = 295 bytes here.
  Composition too_small = ComposeBulletins(Frame(150), list, SeriesFor("F6ZZZ", {2026, 12, 1}, 1));
  EXPECT_TRUE(too_small.Parts.empty());
  EXPECT_NE(too_small.Error.find("cannot hold one row"), std::string::npos) << too_small.Error;

  // Three tags are left, kLastTag - 2 to kLastTag, while 600 bytes hold 4 rows and so call for 10
  // parts.
  Composition no_ids = ComposeBulletins(Frame(600), list, SeriesFor("F6ZZZ", {2026, 12, 1}, kLastTag - 2));
  EXPECT_TRUE(no_ids.Parts.empty());
  EXPECT_NE(no_ids.Error.find("raise max-bytes"), std::string::npos) << no_ids.Error;
  EXPECT_EQ(ComposeBulletins(Frame(600), list, SeriesFor("F6ZZZ", {2026, 12, 1}, kLastTag + 1)).Error,
            "no bulletin ID is left for this month");
}

TEST(BidSeries, StationYearMonthAndTagWithinTwelveCharacters) {
  struct Case {
    const char* call;
    platform::Date month;
    int first;
    size_t part;
    const char* bid;
  };
  // Tag 36 is the first to carry: 36 / 36 = 1 and 36 % 36 = 0 give "10". The last case asks for
  // part 2 when one tag is left and gets an empty BID.
  const Case cases[] = {
      {"F6ZZZ", {2026, 12, 1}, 1, 1, "F6ZZZ261201"},
      {"F6ZZZ", {2026, 12, 1}, 1, 3, "F6ZZZ261203"},
      {"F6ZZZ", {2027, 1, 1}, 9, 2, "F6ZZZ27010A"},
      {"F6ZZZ", {2027, 1, 1}, 36, 1, "F6ZZZ270110"},
      {"f6zzz-1", {2030, 5, 1}, 1, 1, "F6ZZZ1300501"},
      {"DL/F6ZZZ/P", {2026, 12, 1}, kLastTag, 1, "DLF6ZZ2612ZZ"},
      {"F6ZZZ", {2026, 12, 1}, kLastTag, 2, ""},
  };
  for (const Case& c : cases) {
    BidSeries series = SeriesFor(c.call, c.month, c.first);
    EXPECT_EQ(series.Bid(c.part), c.bid) << c.call << " " << c.first << " " << c.part;
    EXPECT_LE(series.Bid(c.part).size(), kBidBytes);
    if (*c.bid) {
      EXPECT_EQ(TagOfBid(c.bid), c.first + static_cast<int>(c.part) - 1);
    }
  }
  // Small letters are not digits of the scheme, so this end holds no tag.
  EXPECT_EQ(TagOfBid("F6ZZZ26xx"), 0);
}

}  // namespace
}  // namespace bulletin
