// The pages, one writer each (one file each).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/figures.h"
#include "web/http.h"
#include "web/page.h"
#include "web/query.h"

namespace web {

// "/": the form, and the counts of the callsigns asked about.
HttpResponse LookupPage(const Page& page, const Query& query);
// "/?format=json": the same counts for a logging program.
HttpResponse LookupJson(const Page& page, const Query& query);
// "/waiting": every callsign with cards waiting, grouped by prefix.
HttpResponse WaitingPage(const Page& page);
// "/waiting.csv": the same list as CSV.
HttpResponse WaitingCsv(const Page& page);
// "/figures": requests, lookups and cards per month, from RecentFigures.
HttpResponse FiguresPage(const Page& page, const std::vector<MonthFigures>& months);
// "/style.css".
HttpResponse Stylesheet();

// An error page saying what was wrong; with `list`, the lookup form again,
// holding it.
HttpResponse ErrorPage(const Page& page, int status, const char* title, const char* text,
                       const std::string* list = nullptr);
// The same for the JSON lookup: {"error": "..."}.
HttpResponse JsonError(int status, const char* text);

}  // namespace web
