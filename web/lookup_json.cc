/*
 * Writes the JSON answers of the lookup by joining strings, without a JSON library. LookupJson
 * follows page.database unchecked, so it may be called only when that is not null. JsonError needs
 * no page and can answer without a database.
 */
#include "database/cp437.h"
#include "web/database_view.h"
#include "web/escape.h"
#include "web/pages.h"

namespace web {

// {"bureau":"F6KQB","database_date":"2026-12-23","calls":[{"call":"F6XYZ","cards":2}]}
HttpResponse LookupJson(const Page& page, const Query& query) {
  // Converted to UTF-8 before escaping, since JsonString passes bytes from 0x80 up through
  // unchanged.
  std::string body = "{\"bureau\":" + JsonString(database::Utf8FromCp437(page.site.OwnCall));
  body += ",\"database_date\":" + JsonString(IsoDate(page.database->Stamp().modified));
  body += ",\"calls\":[";
  bool first = true;
  for (const std::string& call : ListedCalls(query.List)) {
    if (!first) body += ',';
    first = false;
    // A callsign with no cards is listed too, with its count.
    body += "{\"call\":" + JsonString(database::Utf8FromCp437(call)) +
            ",\"cards\":" + std::to_string(page.database->CountOf(call)) + "}";
  }
  body += "]}\n";
  HttpResponse response;
  response.ContentType = "application/json; charset=utf-8";
  response.Body = std::move(body);
  return response;
}

HttpResponse JsonError(int status, const char* text) {
  HttpResponse response;
  response.Status = status;
  response.ContentType = "application/json; charset=utf-8";
  response.Body = "{\"error\":" + JsonString(text) + "}\n";
  return response;
}

}  // namespace web
