// What every page writer is given, and the frame every HTML page shares:
// the bureau's own callsign, the database's date and the links between
// the pages.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"
#include "web/http.h"
#include "web/site.h"
#include "web/texts.h"

namespace web {

class DatabaseView;

struct Page {
  platform::Env& env;
  const Site& site;
  const Texts& texts;
  const HttpRequest& request;
  DatabaseView* database;  // nullptr where the database could not be read
};

// From the doctype to the opening <main>: head, stylesheet, header with the
// own callsign and the database's date, the links to the other pages.
std::string PageStart(const Page& page, std::string_view title);
std::string PageEnd();

// The address of a page of this program, such as "/waiting", for an
// attribute value: the server's mount point before it.
std::string PageAddress(const Page& page, std::string_view path);

// A text of the database (code page 437) for HTML.
std::string DatabaseHtml(std::string_view text);

// YYYY-MM-DD.
std::string IsoDate(const platform::Date& date);

// The lookup form, holding `list` (code page 437).
std::string LookupForm(const Page& page, std::string_view list);

// An HTML page: status, content type, body.
HttpResponse HtmlResponse(int status, std::string body);

}  // namespace web
