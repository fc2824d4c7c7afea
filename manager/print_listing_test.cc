#include <gtest/gtest.h>

#include "database/numbers.h"
#include "database/text.h"
#include "manager/testing/station.h"

namespace manager {
namespace {

using testing::Entries;
using testing::NumberedEntries;
using testing::Station;

const std::string kFirstHeader =
    database::LeftJustify("Banque de donn\x82" "es en data du 12-23-2026", 60) + "page 1\r\n\r\n";

std::string Cell(int n) {
  return database::LeftJustify(database::NumberText(n) + "- " + std::string(database::MakeEntry("E" + std::to_string(n), static_cast<int16_t>(n)).Text()), 17);
}

// The lines of PRN between the form feeds, one vector per page.
std::vector<std::vector<std::string>> Pages(const std::string& printed) {
  std::vector<std::vector<std::string>> pages;
  size_t start = 0;
  for (size_t feed; (feed = printed.find('\f', start)) != std::string::npos; start = feed + 1) {
    std::vector<std::string> lines;
    std::string page = printed.substr(start, feed - start);
    for (size_t at = 0, end; (end = page.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(page.substr(at, end - at));
    }
    pages.push_back(lines);
  }
  EXPECT_EQ(start, printed.size()) << "the listing ends with a form feed";
  return pages;
}

TEST(PrintListingTest, EmptyTablePrintsOneHeaderPage) {
  Station station;
  Manager& manager = station.StartUp();
  manager.PrintListing();
  EXPECT_EQ(station.dir.Read("PRN"), kFirstHeader + "\f");
  EXPECT_EQ(station.Row(4), database::LeftJustify("Impression en cours ...", 80));
  EXPECT_EQ(station.keys.waits(), 0);
}

TEST(PrintListingTest, TenEntriesOneCellEach) {
  Station station(NumberedEntries(10));
  station.StartUp().PrintListing();
  std::string expected = kFirstHeader;
  for (int n = 1; n <= 10; ++n) expected += "   " + Cell(n) + "\r\n";
  EXPECT_EQ(station.dir.Read("PRN"), expected + "\f");
  EXPECT_EQ(Cell(7), " 7- E7;7         ");
  EXPECT_EQ(Cell(12), " 12- E12;12      ");  // the last filler blank is cut
}

TEST(PrintListingTest, HundredEntriesTwoColumnsThenTwoFormFeeds) {
  Station station(NumberedEntries(100));
  station.StartUp().PrintListing();
  const std::string printed = station.dir.Read("PRN");
  EXPECT_EQ(printed.substr(printed.size() - 4), "\r\n\f\f");
  auto pages = Pages(printed);
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[0].size(), 62u);
  EXPECT_EQ(pages[0][2], "   " + Cell(1) + Cell(61));
  EXPECT_EQ(pages[0][41], "   " + Cell(40) + Cell(100));
  EXPECT_EQ(pages[0][42], "   " + Cell(41));
  EXPECT_EQ(pages[0][61], "   " + Cell(60));
  EXPECT_TRUE(pages[1].empty());
}

TEST(PrintListingTest, SecondPageHasItsNumberAlone) {
  Station station(NumberedEntries(241));
  station.StartUp().PrintListing();
  auto pages = Pages(station.dir.Read("PRN"));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0][0] + "\r\n" + pages[0][1] + "\r\n", kFirstHeader);
  EXPECT_EQ(pages[0][2], "   " + Cell(1) + Cell(61) + Cell(121) + Cell(181));
  EXPECT_EQ(pages[0][61], "   " + Cell(60) + Cell(120) + Cell(180) + Cell(240));
  EXPECT_EQ(pages[1], (std::vector<std::string>{std::string(60, ' ') + "page 2", "", "   " + Cell(241)}));
}

TEST(PrintListingTest, EachListingIsAppendedToThePrinter) {
  Station station(Entries({"A;1"}));
  station.dir.Write("PRN", "before");
  Manager& manager = station.StartUp();
  manager.PrintListing();
  manager.PrintListing();
  const std::string one = kFirstHeader + "   " + database::LeftJustify(" 1- A;1", 17) + "\r\n\f";
  EXPECT_EQ(station.dir.Read("PRN"), "before" + one + one);
}

}  // namespace
}  // namespace manager
