#include "web/respond.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>

#include "web/database_view.h"
#include "web/figures.h"
#include "web/pages.h"
#include "web/query.h"
#include "web/texts.h"

namespace web {

namespace {

// kNone stands for an unknown path and for a waiting page that is switched off.
enum class Target { kNone, kLookup, kWaiting, kWaitingCsv, kFigures, kStylesheet };

// Paths are compared whole, so "/waiting/" is kNone. With the waiting list off its paths fall
// through to kNone too, and get the same 404 as a page that never was.
Target TargetOf(const std::string& path, const Site& site) {
  if (path.empty() || path == "/") return Target::kLookup;
  if (path == "/figures") return Target::kFigures;
  if (path == "/style.css") return Target::kStylesheet;
  if (site.Settings.WaitingList) {
    if (path == "/waiting") return Target::kWaiting;
    if (path == "/waiting.csv") return Target::kWaitingCsv;
  }
  return Target::kNone;
}

// Without a default case, a compiler that warns of unhandled enumerators points here when
// QueryError grows.
const char* QueryErrorText(QueryError error, const Texts& t) {
  switch (error) {
    case QueryError::kTooLong: return t.TooLong;
    case QueryError::kBadEscape: return t.BadEscape;
    case QueryError::kBadUtf8: return t.BadUtf8;
    case QueryError::kBadCharacter: return t.BadCharacter;
    case QueryError::kListTooLong: return t.ListTooLong;
    case QueryError::kBadFormat: return t.BadFormat;
    case QueryError::kNone: break;
  }
  return t.BadRequestTitle;
}

std::string EntityTag(uint64_t hash) {
  // Two quotes, which an entity tag must have, 16 digits and the final NUL take 19 bytes.
  char text[24];
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
  return text;
}

// The fields are copied into an array of one integer type, so no padding bytes get into the hash.
// A file renamed into place differs by inode, one changed in place by its size or time. The seed
// chains several hashes into one.
uint64_t HashStamp(const platform::FileStamp& stamp, uint64_t seed) {
  const int64_t fields[] = {static_cast<int64_t>(stamp.inode), stamp.size, stamp.modified_seconds,
                            stamp.modified_nanos};
  return HashBytes(std::string_view(reinterpret_cast<const char*>(fields), sizeof fields), seed);
}

// The browser's copy is the one it would get.
bool StillFresh(const HttpRequest& request, const std::string& etag, int64_t last_modified) {
  // When If-None-Match is there it decides alone, even when it does not match; the date is then
  // not looked at.
  if (!request.IfNoneMatch.empty()) return MatchesEtag(request.IfNoneMatch, etag);
  if (request.IfModifiedSince.empty()) return false;
  std::optional<int64_t> since = ParseHttpDate(request.IfModifiedSince);
  // A date that cannot be parsed counts as none, and the page is sent whole.
  return since && last_modified <= *since;
}

// The headers that let a browser keep a page and ask whether it changed.
HttpResponse Validated(const HttpRequest& request, const std::string& etag, int64_t last_modified,
                       const char* cache_control, const std::function<HttpResponse()>& write) {
  HttpResponse response;
  if (StillFresh(request, etag, last_modified)) {
    response.Status = 304;
  } else {
    response = write();
    // A page may still fail while it is written, such as a waiting list that gives 503. It then
    // goes out without a tag or date, so a browser cannot confirm it later.
    if (response.Status != 200) return response;
  }
  response.Add("ETag", etag);
  // 0 stands for no date, as the stylesheet passes it.
  if (last_modified > 0) response.Add("Last-Modified", HttpDate(last_modified));
  response.Add("Cache-Control", cache_control);
  return response;
}

HttpResponse Answer(platform::Env& env, Site& site, const HttpRequest& request, std::ostream& warnings) {
  const Texts& t = TextsFor(site.Settings.PageLanguage);
  Page page{env, site, t, request, nullptr};
  const Target target = TargetOf(request.PathInfo, site);
  // Every page shows the database's date, the error pages too; the
  // stylesheet needs no database.
  std::unique_ptr<DatabaseView> database;
  if (target != Target::kStylesheet) {
    database = DatabaseView::Open(env, site.Settings.Database, &site.DatabaseBlocks);
    page.database = database.get();
  }

  if (request.Method != "GET" && request.Method != "HEAD") {
    HttpResponse response = ErrorPage(page, 405, t.MethodTitle, t.Method);
    response.Add("Allow", "GET, HEAD");
    return response;
  }
  if (target == Target::kNone) return ErrorPage(page, 404, t.NotFoundTitle, t.NotFound);
  if (target == Target::kStylesheet) {
    // Built into the program: it changes with the program alone.
    HttpResponse sheet = Stylesheet();
    return Validated(request, EntityTag(HashBytes(sheet.Body)), 0, "public, max-age=86400",
                     [&sheet] { return sheet; });
  }

  const Query query = ParseQuery(request.QueryString);
  const bool json = target == Target::kLookup && query.Json;
  if (query.Error != QueryError::kNone) {
    const char* text = QueryErrorText(query.Error, t);
    if (json) return JsonError(400, text);
    // A list that is only too long is given back to be shortened.
    const bool refill = target == Target::kLookup && query.Error == QueryError::kListTooLong;
    return ErrorPage(page, 400, t.BadRequestTitle, text, refill ? &query.List : nullptr);
  }
  if (json && query.List.empty()) return JsonError(400, t.NoCallForJson);

  if (!database) return json ? JsonError(503, t.Unavailable) : ErrorPage(page, 503, t.UnavailableTitle, t.Unavailable);
  // A database larger than kastryn's table is none it wrote, and stays so
  // until the sysop mends it: no list is read from it, and asking again
  // later would not help (lookups still search it).
  if ((target == Target::kWaiting || target == Target::kWaitingCsv) && database->Oversized()) {
    if (site.OversizedTold != database->Stamp()) {
      site.OversizedTold = database->Stamp();
      warnings << site.Settings.Database << ": more than " << kMostEntries
               << " entries, more than kastryn's table holds: the cards-waiting list is not shown\n";
    }
    return ErrorPage(page, 500, t.TooManyTitle, t.TooMany);
  }

  // What the page is made of: the database, the settings, the own callsign,
  // the page and its query; for the figures also the reports and the month.
  uint64_t hash = HashStamp(database->Stamp(), site.Generation);
  hash = HashBytes(request.PathInfo + "?" + request.QueryString, hash);
  int64_t last_modified = std::max(database->Stamp().modified_seconds, site.NewestSeconds);
  std::vector<MonthFigures> months;
  if (target == Target::kFigures) {
    months = RecentFigures(env, site.Settings.Reports, env.Today());
    for (const MonthFigures& m : months) {
      for (const ReportFigures* report : {&m.Packet, &m.Mail}) {
        if (!report->Stamp) continue;
        hash = HashStamp(*report->Stamp, hash);
        last_modified = std::max(last_modified, report->Stamp->modified_seconds);
      }
    }
    hash = HashBytes(std::to_string(months.back().Year * 100 + months.back().Month), hash);
  }
  return Validated(request, EntityTag(hash), last_modified, "no-cache", [&]() -> HttpResponse {
    switch (target) {
      case Target::kLookup: return json ? LookupJson(page, query) : LookupPage(page, query);
      case Target::kWaiting: return WaitingPage(page);
      case Target::kWaitingCsv: return WaitingCsv(page);
      case Target::kFigures: return FiguresPage(page, months);
      default: return ErrorPage(page, 404, t.NotFoundTitle, t.NotFound);
    }
  });
}

}  // namespace

HttpResponse Respond(platform::Env& env, Site& site, const HttpRequest& request, std::ostream& warnings) {
  RefreshSite(env, site, warnings);
  HttpResponse response = Answer(env, site, request, warnings);
  if (response.Status >= 400) response.Add("Cache-Control", "no-store");
  // A database that cannot be read now may be readable in a minute: one
  // being replaced, a lease about to break, a disk that hiccuped.
  if (response.Status == 503) response.Add("Retry-After", "60");
  response.Add("Content-Security-Policy", kContentSecurityPolicy);
  response.Add("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace web
