#include "web/chart.h"

#include <algorithm>

#include "web/escape.h"

namespace web {

namespace {

// Drawn in a 490-unit box that the page scales to its width: on a
// 360-pixel phone one unit is about two thirds of a pixel, and the
// stylesheet makes the text larger there so that it stays readable. The
// room on the left takes the scale's largest figure, five digits, at that
// larger size.
constexpr int kWidth = 490;
constexpr int kLeft = 70;
constexpr int kSlot = (kWidth - kLeft - 12) / kFigureMonths;  // a month's room
constexpr int kPanelHeight = 170;
constexpr int kTitleBaseline = 20;
constexpr int kPlotTop = 40;
constexpr int kPlotHeight = 76;
// A year's four digits at the larger size, for keeping the years apart and
// inside the box.
constexpr int kYearWidth = 52;

struct Series {
  const char* Name;
  int16_t ReportFigures::*Value;
  // Goes into the markup unescaped, unlike Name, so it must be a plain class name.
  const char* Class;
};

std::string Number(int value) { return std::to_string(value); }

std::string MonthText(const MonthFigures& m) {
  return Number(m.Year) + "-" + (m.Month < 10 ? "0" : "") + Number(m.Month);
}

// How a way of asking's bars look: solid for packet, framed for e-mail,
// told apart without colour, and painted without the stylesheet too.
struct Look {
  const char* Class;
  const char* Paint;
};
constexpr Look kPacketLook{"packet", "fill=\"#333\""};
constexpr Look kMailLook{"mail", "fill=\"#fff\" stroke=\"#333\" stroke-width=\"1.5\""};

// One way of asking's bar for a month, at `x`, `width` wide; a month
// without a report is hatched the height of the plot, so that it never
// looks like a month of zeros.
void Bar(std::string& svg, const ReportFigures& report, const Look& look, int value_of, int most, int x, int width,
         int top, const std::string& what) {
  const int plot_top = top + kPlotTop;
  const int base = plot_top + kPlotHeight;
  if (!report.Reported) {
    svg += "<rect class=\"missing\" x=\"" + Number(x) + "\" y=\"" + Number(plot_top) + "\" width=\"" +
           Number(width) + "\" height=\"" + Number(kPlotHeight) + "\" fill=\"url(#no-report)\"><title>" + Html(what) +
           "</title></rect>\n";
    return;
  }
  const int value = std::max(0, value_of);
  if (value == 0 || most == 0) return;
  const int height = std::max(1, value * kPlotHeight / most);
  svg += "<rect class=\"bar " + std::string(look.Class) + "\" x=\"" + Number(x) + "\" y=\"" +
         Number(base - height) + "\" width=\"" + Number(width) + "\" height=\"" + Number(height) + "\" " + look.Paint +
         "><title>" + Html(what) + "</title></rect>\n";
}

void Panel(std::string& svg, const std::vector<MonthFigures>& months, const Series& series, bool mail,
           const Texts& texts, int top) {
  int most = 0;
  for (const MonthFigures& m : months) {
    most = std::max(most, static_cast<int>(m.Packet.*series.Value));
    if (mail) most = std::max(most, static_cast<int>(m.Mail.*series.Value));
  }
  const int base = top + kPlotTop + kPlotHeight;
  svg += "<g class=\"panel " + std::string(series.Class) + "\">\n";
  svg += "<text class=\"title\" x=\"0\" y=\"" + Number(top + kTitleBaseline) + "\">" + Html(series.Name) + "</text>\n";
  // The scale: the largest month's figure at the top line, 0 at the base.
  svg += "<text class=\"scale\" x=\"" + Number(kLeft - 5) + "\" y=\"" + Number(top + kPlotTop + 6) +
         "\" text-anchor=\"end\">" + Number(most) + "</text>\n";
  svg += "<text class=\"scale\" x=\"" + Number(kLeft - 5) + "\" y=\"" + Number(base) + "\" text-anchor=\"end\">0</text>\n";
  svg += "<line class=\"grid\" x1=\"" + Number(kLeft) + "\" x2=\"" + Number(kLeft + kFigureMonths * kSlot) +
         "\" y1=\"" + Number(top + kPlotTop) + "\" y2=\"" + Number(top + kPlotTop) +
         "\" stroke=\"#888\" stroke-dasharray=\"2 3\"/>\n";
  // The packet bar fills the month's room, or its left half beside the
  // e-mail bar.
  const int width = mail ? (kSlot - 3) / 2 : kSlot - 4;
  for (size_t k = 0; k < months.size(); ++k) {
    const MonthFigures& m = months[k];
    const int x = kLeft + static_cast<int>(k) * kSlot;
    const std::string month = MonthText(m);
    const auto said = [&](const ReportFigures& report, const char* way) {
      const std::string figure = report.Reported ? Number(report.*series.Value) : texts.NoReport;
      return mail ? month + ", " + way + ": " + figure : month + ": " + figure;
    };
    Bar(svg, m.Packet, kPacketLook, m.Packet.*series.Value, most, x + 2, width, top, said(m.Packet, texts.ByPacket));
    if (mail) {
      Bar(svg, m.Mail, kMailLook, m.Mail.*series.Value, most, x + 3 + width, width, top, said(m.Mail, texts.ByMail));
    }
    // Every third month is named, as the quarters begin, and the year
    // where it begins: 24 numbers would not fit on a phone.
    if (m.Month % 3 == 1) {
      svg += "<text class=\"month\" x=\"" + Number(x + kSlot / 2) + "\" y=\"" + Number(base + 19) +
             "\" text-anchor=\"middle\">" + Number(m.Month) + "</text>\n";
    }
    // The first month's year only where the next year's is not close
    // behind; a year near the right edge ends at it.
    const bool next_year_close = k == 0 && m.Month != 1 && (13 - m.Month) * kSlot < kYearWidth;
    if ((k == 0 && !next_year_close) || m.Month == 1) {
      const bool at_edge = x + 1 + kYearWidth > kWidth;
      svg += "<text class=\"year\" x=\"" + Number(at_edge ? kWidth - 1 : x + 1) + "\" y=\"" + Number(base + 43) +
             "\"" + (at_edge ? " text-anchor=\"end\"" : "") + ">" + Number(m.Year) + "</text>\n";
    }
  }
  svg += "<line class=\"axis\" x1=\"" + Number(kLeft) + "\" x2=\"" + Number(kLeft + kFigureMonths * kSlot) +
         "\" y1=\"" + Number(base) + "\" y2=\"" + Number(base) + "\" stroke=\"#000\"/>\n</g>\n";
}

}  // namespace

std::string FiguresChart(const std::vector<MonthFigures>& months, const Texts& texts) {
  const Series series[] = {
      {texts.Requests, &ReportFigures::Requests, "requests"},
      {texts.Lookups, &ReportFigures::Lookups, "lookups"},
      {texts.Cards, &ReportFigures::Cards, "cards"},
  };
  const bool mail = AnyMailReport(months);
  const int height = kPanelHeight * 3;
  std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Number(kWidth) +
                    " " + Number(height) + "\" role=\"img\" aria-labelledby=\"chart-title\">\n";
  svg += "<title id=\"chart-title\">" + Html(texts.FiguresTitle) + "</title>\n";
  svg += "<defs><pattern id=\"no-report\" width=\"5\" height=\"5\" patternUnits=\"userSpaceOnUse\">"
         "<path d=\"M0 5L5 0\" stroke=\"#999\" stroke-width=\"1\"/></pattern></defs>\n";
  int top = 0;
  for (const Series& s : series) {
    Panel(svg, months, s, mail, texts, top);
    top += kPanelHeight;
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace web
