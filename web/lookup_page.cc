#include "database/cp437.h"
#include "web/database_view.h"
#include "web/escape.h"
#include "web/pages.h"

namespace web {

namespace {

// ORVANE.CNF's found text, as the packet reply gives it to a station with
// cards waiting: a line each, as the sysop broke them (an address reads
// as one).
std::string CollectSection(const Page& page) {
  if (page.site.FoundLines.empty()) return {};
  std::string out = "<section class=\"collect\">\n<h2>";
  out += Html(page.texts.CollectTitle);
  out += "</h2>\n<p>";
  for (size_t k = 0; k < page.site.FoundLines.size(); ++k) {
    if (k > 0) out += "<br>\n";
    out += DatabaseHtml(page.site.FoundLines[k]);
  }
  out += "</p>\n</section>\n";
  return out;
}

// Where the bureau answers e-mail: its address, and a link that starts a
// message holding the callsigns asked about on its "=" line.
std::string MailSection(const Page& page, std::string_view list) {
  const std::string& address = page.site.Settings.RequestAddress;
  if (address.empty()) return {};
  const Texts& t = page.texts;
  std::string out = "<section class=\"by-mail\">\n<h2>";
  out += Html(t.MailTitle);
  out += "</h2>\n<p>";
  out += Html(t.MailBefore);
  out += " <a href=\"" + Html(MailtoUrl(address, "= " + database::Utf8FromCp437(list))) + "\">" + Html(address) +
         "</a> ";
  out += Html(t.MailAfter);
  out += "</p>\n</section>\n";
  return out;
}

}  // namespace

HttpResponse LookupPage(const Page& page, const Query& query) {
  const Texts& t = page.texts;
  std::string body = PageStart(page, t.LookupTitle);
  body += "<h1>";
  body += Html(t.LookupTitle);
  body += "</h1>\n<p>";
  body += Html(t.LookupIntro);
  body += "</p>\n";
  body += LookupForm(page, query.List);
  if (!query.List.empty()) {
    const std::vector<std::string> calls = ListedCalls(query.List);
    body += "<section class=\"results\" aria-live=\"polite\">\n<h2>";
    body += t.ResultsTitle;
    body += "</h2>\n";
    if (calls.empty()) {
      body += "<p class=\"none\">";
      body += Html(t.NoCallGiven);
      body += "</p>\n";
    } else {
      body += "<table>\n<thead><tr><th scope=\"col\">";
      body += t.CallHeading;
      body += "</th><th scope=\"col\">";
      body += t.CardsHeading;
      body += "</th></tr></thead>\n<tbody>\n";
      for (const std::string& call : calls) {
        const int16_t count = page.database->CountOf(call);
        if (count > 0) {
          body += "<tr><th scope=\"row\">" + DatabaseHtml(call) + "</th><td class=\"cards\">" +
                  Html(t.CardsWaiting(count)) + "</td></tr>\n";
        } else {
          body += "<tr class=\"none\"><th scope=\"row\">" + DatabaseHtml(call) + "</th><td>" + Html(t.NoCards) +
                  "</td></tr>\n";
        }
      }
      body += "</tbody>\n</table>\n";
    }
    body += "</section>\n";
  }
  body += CollectSection(page);
  body += MailSection(page, query.List);
  body += PageEnd();
  return HtmlResponse(200, std::move(body));
}

}  // namespace web
