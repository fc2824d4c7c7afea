/*
 * Writes the lookup page in one of three states: the form alone, the form with a note, or the form
 * with a table of counts. The list from the query goes back into the form, so the visitor can
 * correct it. The database is asked only in the third state.
 */
#include "web/database_view.h"
#include "web/escape.h"
#include "web/pages.h"

namespace web {

HttpResponse LookupPage(const Page& page, const Query& query) {
  const Texts& t = page.texts;
  std::string body = PageStart(page, t.LookupTitle);
  body += "<h1>";
  body += Html(t.LookupTitle);
  body += "</h1>\n<p>";
  body += Html(t.LookupIntro);
  body += "</p>\n";
  body += LookupForm(page, query.List);
  // Tested on the raw text: an empty list means nothing was asked, while a list that yields no
  // callsign gets the note below.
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
        // Needs page.database not to be null; PageStart copes with null, this line does not.
        const int16_t count = page.database->CountOf(call);
        if (count > 0) {
          // The callsign is in code page 437, so it goes through DatabaseHtml, while the page's
          // own texts need Html only.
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
  body += PageEnd();
  return HtmlResponse(200, std::move(body));
}

}  // namespace web
