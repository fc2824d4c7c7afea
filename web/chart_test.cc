#include "web/chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/texts.h"

namespace web {
namespace {

// The 24 months up to `today`'s, every one reported.
std::vector<MonthFigures> Months(int year, int month) {
  std::vector<MonthFigures> months(kFigureMonths);
  for (int k = kFigureMonths - 1; k >= 0; --k) {
    months[static_cast<size_t>(k)].Year = year;
    months[static_cast<size_t>(k)].Month = month;
    months[static_cast<size_t>(k)].Packet.Reported = true;
    if (--month == 0) {
      month = 12;
      --year;
    }
  }
  return months;
}

// Whatever month it is, the years under the axis stand apart and inside
// the chart: a year is at most 52 units wide at the phone's type size
// (measured in the browser test), and the box is 490 wide.
TEST(FiguresChart, TheYearsStandApartAndInsideTheBoxWhateverTheMonth) {
  constexpr std::string_view kYear = "<text class=\"year\" x=\"";
  for (int month = 1; month <= 12; ++month) {
    const std::string svg = FiguresChart(Months(2027, month), TextsFor(Language::kEnglish));
    const std::string first_panel = svg.substr(0, svg.find("class=\"panel lookups\""));
    std::vector<std::pair<int, int>> spans;
    std::vector<std::string> years;
    for (size_t at = 0; (at = first_panel.find(kYear, at)) != std::string::npos; ++at) {
      const int x = std::stoi(first_panel.substr(at + kYear.size()));
      const size_t end_of_tag = first_panel.find('>', at);
      const bool anchored_at_end = first_panel.substr(at, end_of_tag - at).ends_with("text-anchor=\"end\"");
      spans.emplace_back(anchored_at_end ? x - 52 : x, anchored_at_end ? x : x + 52);
      years.push_back(first_panel.substr(end_of_tag + 1, 4));
    }
    ASSERT_FALSE(spans.empty()) << month;
    EXPECT_EQ(years.back(), "2027") << month;
    EXPECT_EQ(years.size() >= 2 ? years[years.size() - 2] : "", "2026") << month;
    for (size_t k = 0; k < spans.size(); ++k) {
      EXPECT_GE(spans[k].first, 0) << month;
      EXPECT_LE(spans[k].second, 490) << month << ": " << years[k];
      if (k > 0) {
        EXPECT_LE(spans[k - 1].second, spans[k].first) << month << ": " << years[k - 1] << " " << years[k];
      }
    }
  }
}

}  // namespace
}  // namespace web
