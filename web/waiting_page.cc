#include <utility>

#include "database/card_list.h"
#include "web/database_view.h"
#include "web/escape.h"
#include "web/pages.h"
#include "web/prefix.h"

namespace web {

namespace {

// The anchor of an initial: itself for a letter or digit, else its code.
std::string InitialId(char initial) {
  auto byte = static_cast<unsigned char>(initial);
  if ((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return std::string("i-") + initial;
  return "i-x" + std::to_string(byte);
}

// The callsigns as the monthly bulletin lists them: with at least one card.
constexpr int kLeastCount = 1;

}  // namespace

// The list is cut in sections by the callsign's first character, with an
// index of them at the top, and in each section by prefix: a station
// goes to its initial, then reads down the prefixes to its own.
HttpResponse WaitingPage(const Page& page) {
  const Texts& t = page.texts;
  std::string bytes;
  if (!page.database->ReadEntries(&bytes)) return ErrorPage(page, 503, t.UnavailableTitle, t.Unavailable);
  const database::CardList list = database::ListWaitingCards(bytes, kLeastCount);

  std::string body = PageStart(page, t.WaitingTitle);
  body.reserve(body.size() + list.Calls.size() * 48 + 1024);
  body += "<h1>";
  body += Html(t.WaitingTitle);
  body += "</h1>\n";
  if (list.Calls.empty()) {
    body += "<p>";
    body += Html(t.WaitingNone);
    body += "</p>\n";
    body += PageEnd();
    return HtmlResponse(200, std::move(body));
  }
  body += "<p>";
  body += Html(t.WaitingIntro);
  body += "</p>\n<p class=\"total\">";
  body += Html(t.Total(static_cast<int64_t>(list.Calls.size()), list.Cards));
  body += " \u00B7 <a href=\"" + PageAddress(page, "/waiting.csv") + "\" type=\"text/csv\">" + t.WaitingCsv +
          "</a></p>\n";

  body += "<nav class=\"index\" id=\"index\" aria-label=\"";
  body += Html(t.WaitingIndex);
  body += "\">\n";
  // A file out of order may bring an initial back: it is indexed once.
  bool indexed[256] = {};
  for (const database::WaitingCards& card : list.Calls) {
    const char first = card.Callsign.front();
    if (std::exchange(indexed[static_cast<unsigned char>(first)], true)) continue;
    body += "<a href=\"#" + InitialId(first) + "\">" + DatabaseHtml(std::string_view(&first, 1)) + "</a>\n";
  }
  body += "</nav>\n";

  // In file order, as the bulletin: a sorted file keeps an initial's and
  // a prefix's callsigns together.
  bool anchored[256] = {};
  char initial = 0;
  std::string_view prefix;
  bool open_section = false;
  bool open_group = false;
  // Each section's heading holds a way back to the index and stays at the
  // top of the screen while the section is read, as a phone's contact list
  // does: on a phone the list is one long scroll.
  const std::string back = "<p class=\"back\"><a href=\"#index\">\u2191 " + Html(t.WaitingBack) + "</a></p>\n";
  for (const database::WaitingCards& card : list.Calls) {
    const std::string_view call = card.Callsign;
    if (!open_section || call.front() != initial) {
      if (open_group) body += "</ul>\n</div>\n";
      if (open_section) body += "</section>\n";
      initial = call.front();
      const bool anchor = !std::exchange(anchored[static_cast<unsigned char>(initial)], true);
      body += "<section class=\"initial\"" + (anchor ? " id=\"" + InitialId(initial) + "\"" : std::string()) +
              ">\n<div class=\"head\">\n<h2>" + DatabaseHtml(std::string_view(&initial, 1)) + "</h2>\n" + back +
              "</div>\n";
      open_section = true;
      open_group = false;
    }
    if (!open_group || CallPrefix(call) != prefix) {
      if (open_group) body += "</ul>\n</div>\n";
      prefix = CallPrefix(call);
      body += "<div class=\"prefix\">\n<h3>" + DatabaseHtml(prefix) + "</h3>\n<ul>\n";
      open_group = true;
    }
    body += "<li><span class=\"call\">" + DatabaseHtml(call) + "</span> <span class=\"count\">" +
            std::to_string(card.Count) + "</span></li>\n";
  }
  body += "</ul>\n</div>\n</section>\n";
  body += PageEnd();
  return HtmlResponse(200, std::move(body));
}

}  // namespace web
