/*
 * Holds the HTTP side of the pages: responses become bytes for the server, and dates and entity
 * tags are written, read and compared. The functions share no changing state, and text that cannot
 * be read gives an empty result or no match, not an exception. HttpDate and ParseHttpDate use the
 * same month names and the same fixed layout, so a change to one needs the other changed too.
 */
#include "web/http.h"

#include <cstdio>
#include <ctime>

namespace web {

namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A status without a case of its own goes out with the text of a 500, so a new status needs a line
// here.
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
  }
}

}  // namespace

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    // The comparison is exact, case included: a header added as "ETag" is not found as "etag".
    if (key == name) return value;
  }
  return {};
}

std::string ResponseBytes(const HttpResponse& response, bool head) {
  std::string out = "Status: " + std::to_string(response.Status) + " " + Reason(response.Status) + "\r\n";
  if (!response.ContentType.empty()) {
    out += "Content-Type: " + response.ContentType + "\r\n";
    // Counted from the whole body even when head is true, so HEAD reports the length that a GET
    // would send.
    out += "Content-Length: " + std::to_string(response.Body.size()) + "\r\n";
  }
  for (const auto& [name, value] : response.Headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  if (!head && response.Status != 304) out += response.Body;
  return out;
}

std::string HttpDate(int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  struct tm utc;
  // gmtime_r fails when the year does not fit its int; the caller then gets an empty string.
  if (!::gmtime_r(&when, &utc)) return {};
  char text[40];
  // The names come from the tables above and not from strftime, whose names follow the locale.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::optional<int64_t> ParseHttpDate(std::string_view text) {
  // "Thu, 24 Dec 2026 20:30:00 GMT": 29 characters at fixed places.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return std::nullopt;
  auto number = [&](size_t at, size_t digits, int* value) {
    *value = 0;
    for (size_t k = at; k < at + digits; ++k) {
      if (text[k] < '0' || text[k] > '9') return false;
      *value = *value * 10 + (text[k] - '0');
    }
    return true;
  };
  struct tm utc = {};
  int month = -1;
  for (int m = 0; m < 12; ++m) {
    if (text.substr(8, 3) == kMonths[m]) month = m;
  }
  if (month < 0 || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':' ||
      !number(5, 2, &utc.tm_mday) || !number(12, 4, &utc.tm_year) || !number(17, 2, &utc.tm_hour) ||
      !number(20, 2, &utc.tm_min) || !number(23, 2, &utc.tm_sec) || utc.tm_mday < 1 || utc.tm_mday > 31 ||
      utc.tm_hour > 23 || utc.tm_min > 59 || utc.tm_sec > 60) {
    return std::nullopt;
  }
  utc.tm_mon = month;
  // struct tm counts years from 1900, so 2026 becomes 126.
  utc.tm_year -= 1900;
  // timegm reads the fields as UTC; mktime would shift them by the local time zone.
  return static_cast<int64_t>(::timegm(&utc));
}

bool MatchesEtag(std::string_view if_none_match, std::string_view etag) {
  constexpr std::string_view kSpace = " \t";
  while (!if_none_match.empty()) {
    size_t comma = if_none_match.find(',');
    std::string_view tag = if_none_match.substr(0, comma);
    // The rest is cut off before the tag is looked at, so the continue below still moves on.
    if_none_match = comma == std::string_view::npos ? std::string_view() : if_none_match.substr(comma + 1);
    size_t first = tag.find_first_not_of(kSpace);
    if (first == std::string_view::npos) continue;
    tag = tag.substr(first, tag.find_last_not_of(kSpace) - first + 1);
    if (tag == "*") return true;
    if (tag.starts_with("W/")) tag.remove_prefix(2);  // weak comparison, as for a GET
    // The quotes are part of the tag, so etag must be passed with them and without W/.
    if (tag == etag) return true;
  }
  return false;
}

}  // namespace web
