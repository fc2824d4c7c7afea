/*
 * Builds the SVG text of a bar chart in one string, from top to bottom. FiguresChart writes the
 * outer element and its title, then hands the string to Panel for each series in turn, moving the
 * top edge down by a panel height each time. Bar heights can be compared within a panel but not
 * between panels.
 */
#include "web/chart.h"

#include <algorithm>

#include "web/escape.h"

namespace web {

namespace {

// Drawn in a 480-unit box that the page scales to its width: on a
// 360-pixel phone one unit is about two thirds of a pixel.
constexpr int kWidth = 480;
constexpr int kLeft = 48;   // room for the scale
constexpr int kPanelHeight = 150;
constexpr int kPlotTop = 30;
constexpr int kPlotHeight = 76;

// The member pointer lets Panel draw whichever figure it is given with the same code.
struct Series {
  const char* Name;
  int16_t MonthFigures::*Value;
  // Goes into the markup unescaped, unlike Name, so it must be a plain class name.
  const char* Class;
};

std::string Number(int value) { return std::to_string(value); }

// The months must not be empty, as the slot width is divided by their number.
void Panel(std::string& svg, const std::vector<MonthFigures>& months, const Series& series, int top) {
  int most = 0;
  for (const MonthFigures& m : months) most = std::max(most, static_cast<int>(m.*series.Value));
  // Whole units: 24 months give 432 / 24 = 18, and a number that does not divide evenly leaves a
  // gap at the right.
  const int slot = (kWidth - kLeft) / static_cast<int>(months.size());
  const int base = top + kPlotTop + kPlotHeight;
  svg += "<g class=\"panel " + std::string(series.Class) + "\">\n";
  svg += "<text class=\"title\" x=\"0\" y=\"" + Number(top + 18) + "\">" + Html(series.Name) + "</text>\n";
  // The scale: the largest month's figure at the top line, 0 at the base.
  svg += "<text class=\"scale\" x=\"" + Number(kLeft - 4) + "\" y=\"" + Number(top + kPlotTop + 5) +
         "\" text-anchor=\"end\">" + Number(most) + "</text>\n";
  svg += "<text class=\"scale\" x=\"" + Number(kLeft - 4) + "\" y=\"" + Number(base) + "\" text-anchor=\"end\">0</text>\n";
  svg += "<line class=\"grid\" x1=\"" + Number(kLeft) + "\" x2=\"" + Number(kWidth) + "\" y1=\"" +
         Number(top + kPlotTop) + "\" y2=\"" + Number(top + kPlotTop) + "\" stroke=\"#888\" stroke-dasharray=\"2 3\"/>\n";
  for (size_t k = 0; k < months.size(); ++k) {
    const MonthFigures& m = months[k];
    const int x = kLeft + static_cast<int>(k) * slot;
    const int value = std::max(0, static_cast<int>(m.*series.Value));
    if (m.Reported && value > 0 && most > 0) {
      // Multiplied before dividing, or every month below the largest would truncate to 0. With
      // most at 1000, a value of 500 gives 38 units, and 5 gives 0, raised to 1 so that it still
      // shows.
      const int height = std::max(1, value * kPlotHeight / most);
      svg += "<rect class=\"bar\" x=\"" + Number(x + 2) + "\" y=\"" + Number(base - height) + "\" width=\"" +
             Number(slot - 4) + "\" height=\"" + Number(height) + "\" fill=\"#333\"><title>" + Number(m.Year) + "-" +
             (m.Month < 10 ? "0" : "") + Number(m.Month) + ": " + Number(m.*series.Value) + "</title></rect>\n";
    }
    // Every third month is named, as the quarters begin, and the year
    // where it begins: 24 numbers would not fit on a phone.
    if (m.Month % 3 == 1) {
      svg += "<text class=\"month\" x=\"" + Number(x + slot / 2) + "\" y=\"" + Number(base + 16) +
             "\" text-anchor=\"middle\">" + Number(m.Month) + "</text>\n";
    }
    // The first slot gets its year even when the chart begins in mid-year.
    if (k == 0 || m.Month == 1) {
      svg += "<text class=\"year\" x=\"" + Number(x + 1) + "\" y=\"" + Number(base + 34) + "\">" + Number(m.Year) +
             "</text>\n";
    }
  }
  // SVG paints in document order, so the axis lies over the feet of the bars.
  svg += "<line class=\"axis\" x1=\"" + Number(kLeft) + "\" x2=\"" + Number(kWidth) + "\" y1=\"" + Number(base) +
         "\" y2=\"" + Number(base) + "\" stroke=\"#000\"/>\n</g>\n";
}

}  // namespace

std::string FiguresChart(const std::vector<MonthFigures>& months, const Texts& texts) {
  const Series series[] = {
      {texts.Requests, &MonthFigures::Requests, "requests"},
      {texts.Lookups, &MonthFigures::Lookups, "lookups"},
      {texts.Cards, &MonthFigures::Cards, "cards"},
  };
  // One panel height for each entry of series; a further entry would fall outside the view box
  // unless this grows too.
  const int height = kPanelHeight * 3;
  std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Number(kWidth) +
                    " " + Number(height) + "\" role=\"img\" aria-labelledby=\"chart-title\">\n";
  svg += "<title id=\"chart-title\">" + Html(texts.FiguresTitle) + "</title>\n";
  int top = 0;
  for (const Series& s : series) {
    Panel(svg, months, s, top);
    top += kPanelHeight;
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace web
