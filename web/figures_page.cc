/*
 * Writes the page of monthly figures: a chart with its legend, then a table for each way of
 * asking. The helpers return finished markup, which FiguresPage appends in document order between
 * PageStart and PageEnd. A single AnyMailReport result decides both the legend's mail entry and
 * the mail table, so the two agree.
 */
#include "web/chart.h"
#include "web/escape.h"
#include "web/figures.h"
#include "web/pages.h"

namespace web {

namespace {

// What the chart's bars and frames mean, for those the chart shows.
std::string Legend(const std::vector<MonthFigures>& months, bool mail, const Texts& t) {
  bool missing = false;
  // A missing mail report counts only when mail is shown; otherwise a bureau without e-mail
  // requests would get the "missing" key for reports the page never mentions.
  for (const MonthFigures& m : months) missing = missing || !m.Packet.Reported || (mail && !m.Mail.Reported);
  std::string out = "<figcaption class=\"legend\">";
  // `look` goes into the class attribute unescaped, so it must stay a fixed class name from this
  // code; `text` passes through Html.
  auto key = [&](const char* look, const char* text) {
    out += "<span class=\"key-item\"><span class=\"key " + std::string(look) + "\"></span>" + Html(text) + "</span>\n";
  };
  key("packet", t.ByPacket);
  if (mail) key("mail", t.ByMail);
  if (missing) key("missing", t.NoReport);
  out += "</figcaption>\n";
  return out;
}

// A way of asking's figures, newest month first, as one reads back from
// this month.
std::string FiguresTable(const std::vector<MonthFigures>& months, ReportFigures MonthFigures::*way,
                         const char* caption, const Texts& t) {
  std::string out = "<div class=\"scroll\">\n<table class=\"figures\">\n<caption>" + Html(caption) +
                    "</caption>\n<thead><tr><th scope=\"col\">";
  out += Html(t.MonthHeading);
  out += "</th><th scope=\"col\">" + Html(t.Requests) + "</th><th scope=\"col\">" + Html(t.Lookups) +
         "</th><th scope=\"col\">" + Html(t.Cards) + "</th></tr></thead>\n<tbody>\n";
  // The months come oldest first, hence the reverse iterators.
  for (auto m = months.rbegin(); m != months.rend(); ++m) {
    // `way` is a pointer to member that selects Packet or Mail, so one function writes both
    // tables.
    const ReportFigures& report = (*m).*way;
    // The first seven characters of the ISO date are year and month: 2026-03-01 gives 2026-03.
    const std::string month = IsoDate(platform::Date{m->Year, m->Month, 1}).substr(0, 7);
    out += "<tr><th scope=\"row\"><time datetime=\"" + month + "\">" + month + "</time></th>";
    if (report.Reported) {
      out += "<td>" + std::to_string(report.Requests) + "</td><td>" + std::to_string(report.Lookups) + "</td><td>" +
             std::to_string(report.Cards) + "</td></tr>\n";
    } else {
      // One cell spans the three figure columns, which keeps a month without a report distinct
      // from a reported month whose counters are 0.
      out += "<td colspan=\"3\" class=\"none\">" + Html(t.NoReport) + "</td></tr>\n";
    }
  }
  out += "</tbody>\n</table>\n</div>\n";
  return out;
}

}  // namespace

HttpResponse FiguresPage(const Page& page, const std::vector<MonthFigures>& months) {
  const Texts& t = page.texts;
  const bool mail = AnyMailReport(months);
  std::string body = PageStart(page, t.FiguresTitle);
  body += "<h1>";
  body += Html(t.FiguresTitle);
  body += "</h1>\n<p>";
  body += Html(t.FiguresIntro);
  body += "</p>\n<figure>\n";
  body += FiguresChart(months, t);
  body += Legend(months, mail, t);
  body += "</figure>\n";
  // The two ways of asking side by side where the screen is wide enough.
  body += "<div class=\"ways\">\n";
  body += FiguresTable(months, &MonthFigures::Packet, t.ByPacketTitle, t);
  // Without any mail report the table is left out altogether, rather than shown with every row
  // empty.
  if (mail) body += FiguresTable(months, &MonthFigures::Mail, t.ByMailTitle, t);
  body += "</div>\n";
  body += PageEnd();
  return HtmlResponse(200, std::move(body));
}

}  // namespace web
