/*
 * Builds the frame that the page writers put around their own markup, and the small helpers they
 * share. PageStart leaves main, body and html open and PageEnd closes them, so a page calls both,
 * in that order. Database text is converted from code page 437 first and escaped after that.
 */
#include "web/page.h"

#include <cstdio>

#include "database/cp437.h"
#include "web/database_view.h"
#include "web/escape.h"
#include "web/query.h"

namespace web {

std::string PageAddress(const Page& page, std::string_view path) {
  // Mount point and path are joined first and escaped together, so the result can go straight into
  // an attribute.
  return Html(page.request.ScriptName + std::string(path));
}

std::string DatabaseHtml(std::string_view text) { return Html(database::Utf8FromCp437(text)); }

std::string IsoDate(const platform::Date& date) {
  char text[16];
  // The remainders keep each field short enough for the 16 bytes; 2026-12-23 takes 11 with its
  // end.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year % 10000, date.month % 100, date.day % 100);
  return text;
}

std::string PageStart(const Page& page, std::string_view title) {
  const Texts& t = page.texts;
  // The blank is added only when there is a callsign, so the name does not end in one.
  const std::string bureau = std::string(t.Bureau) + (page.site.OwnCall.empty() ? "" : " ") +
                             database::Utf8FromCp437(page.site.OwnCall);
  std::string out;
  out.reserve(2048);
  out += "<!DOCTYPE html>\n<html lang=\"";
  out += t.Lang;
  out += "\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  out += Html(title);
  out += " \u2013 ";
  out += Html(bureau);
  out += "</title>\n<link rel=\"stylesheet\" href=\"";
  out += PageAddress(page, "/style.css");
  out += "\">\n</head>\n<body>\n<header>\n<p class=\"bureau\">";
  out += Html(bureau);
  out += "</p>\n";
  // An error page may be written without a database; it then has no date line.
  if (page.database) {
    const std::string date = IsoDate(page.database->Stamp().modified);
    out += "<p class=\"date\">";
    out += t.DatabaseOf;
    out += " <time datetime=\"" + date + "\">" + date + "</time></p>\n";
  }
  // The link to the page shown is marked, for the eye and for a reader.
  const std::string& here = page.request.PathInfo;
  // Appends to out through the reference, so the calls below must stay in the order of the links.
  auto link = [&](std::string_view path, const char* text, bool current) {
    out += "<a href=\"" + PageAddress(page, path) + "\"" + (current ? " aria-current=\"page\"" : "") + ">" + text +
           "</a>\n";
  };
  out += "<nav>\n";
  // The lookup page is reached with an empty path as well as with "/".
  link("/", t.NavLookup, here.empty() || here == "/");
  if (page.site.Settings.WaitingList) link("/waiting", t.NavWaiting, here == "/waiting");
  link("/figures", t.NavFigures, here == "/figures");
  out += "</nav>\n</header>\n<main>\n";
  return out;
}

std::string PageEnd() { return "</main>\n</body>\n</html>\n"; }

std::string LookupForm(const Page& page, std::string_view list) {
  const Texts& t = page.texts;
  // A GET form puts the list into the address as "call", so a result can be bookmarked.
  std::string out = "<form action=\"" + PageAddress(page, "/") + "\" method=\"get\">\n";
  out += "<label for=\"call\">";
  out += t.FormLabel;
  // The id is fixed and the label refers to it, so a page can hold this form only once.
  out += "</label>\n<div class=\"row\">\n<input id=\"call\" name=\"call\" type=\"text\" value=\"";
  out += DatabaseHtml(list);
  out += "\" maxlength=\"" + std::to_string(kMostListBytes) +
         "\" autocapitalize=\"characters\" autocomplete=\"off\" spellcheck=\"false\" "
         "aria-describedby=\"call-hint\" required>\n<button type=\"submit\">";
  out += t.FormButton;
  out += "</button>\n</div>\n<p class=\"hint\" id=\"call-hint\">";
  out += t.FormHint;
  out += "</p>\n</form>\n";
  return out;
}

HttpResponse HtmlResponse(int status, std::string body) {
  HttpResponse response;
  response.Status = status;
  response.ContentType = "text/html; charset=utf-8";
  response.Body = std::move(body);
  return response;
}

}  // namespace web
