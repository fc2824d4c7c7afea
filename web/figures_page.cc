/*
 * Writes the months' figures twice from the same list, first as a chart and then as a table. The
 * chart gets the list in the order given, while the table runs through it backwards. The page
 * reads no report itself and shows what the caller has loaded.
 */
#include "web/chart.h"
#include "web/escape.h"
#include "web/figures.h"
#include "web/pages.h"

namespace web {

HttpResponse FiguresPage(const Page& page, const std::vector<MonthFigures>& months) {
  const Texts& t = page.texts;
  std::string body = PageStart(page, t.FiguresTitle);
  body += "<h1>";
  body += Html(t.FiguresTitle);
  body += "</h1>\n<p>";
  body += Html(t.FiguresIntro);
  body += "</p>\n<figure>\n";
  body += FiguresChart(months, t);
  body += "</figure>\n<div class=\"scroll\">\n<table class=\"figures\">\n<thead><tr><th scope=\"col\">";
  body += Html(t.MonthHeading);
  body += "</th><th scope=\"col\">" + Html(t.Requests) + "</th><th scope=\"col\">" + Html(t.Lookups) +
          "</th><th scope=\"col\">" + Html(t.Cards) + "</th></tr></thead>\n<tbody>\n";
  // Newest first, as one reads back from this month.
  for (auto m = months.rbegin(); m != months.rend(); ++m) {
    // The day is only a filler for IsoDate: 2026-12-01 is cut to its first seven characters,
    // 2026-12.
    const std::string month = IsoDate(platform::Date{m->Year, m->Month, 1}).substr(0, 7);
    body += "<tr><th scope=\"row\"><time datetime=\"" + month + "\">" + month + "</time></th>";
    if (m->Reported) {
      body += "<td>" + std::to_string(m->Requests) + "</td><td>" + std::to_string(m->Lookups) + "</td><td>" +
              std::to_string(m->Cards) + "</td></tr>\n";
    } else {
      // One cell spans the three count columns, so the row keeps the table's width; a fourth count
      // would need colspan 4.
      body += "<td colspan=\"3\" class=\"none\">" + Html(t.NoReport) + "</td></tr>\n";
    }
  }
  body += "</tbody>\n</table>\n</div>\n";
  body += PageEnd();
  return HtmlResponse(200, std::move(body));
}

}  // namespace web
