/*
 * Checks the date functions, the matching of entity tags and the bytes of a response against
 * literal texts. The dates are tried in both directions around one known moment, 1798144200.
 */
#include "web/http.h"

#include <gtest/gtest.h>

namespace web {
namespace {

TEST(HttpDate, WrittenAndReadInTheOneFormBrowsersSend) {
  EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(HttpDate(1798144200), "Thu, 24 Dec 2026 20:30:00 GMT");
  EXPECT_EQ(ParseHttpDate("Thu, 24 Dec 2026 20:30:00 GMT"), 1798144200);
  // These miss in different ways: a wrong length, another zone, an unknown month, a letter among
  // the digits, an hour past 23 and a blank at the end.
  for (const char* bad : {"", "Thursday, 24-Dec-26 20:30:00 GMT", "Thu Dec 24 20:30:00 2026",
                          "Thu, 24 Dec 2026 20:30:00 UTC", "Thu, 24 Xyz 2026 20:30:00 GMT",
                          "Thu, 2x Dec 2026 20:30:00 GMT", "Thu, 24 Dec 2026 25:30:00 GMT",
                          "Thu, 24 Dec 2026 20:30:00 GMT "}) {
    EXPECT_EQ(ParseHttpDate(bad), std::nullopt) << bad;
  }
}

TEST(MatchesEtag, ListsStarAndWeakTags) {
  EXPECT_TRUE(MatchesEtag("\"abc\"", "\"abc\""));
  EXPECT_TRUE(MatchesEtag("\"x\", W/\"abc\"", "\"abc\""));
  EXPECT_TRUE(MatchesEtag(" * ", "\"abc\""));
  // The whole tag must agree; a common beginning is not enough.
  EXPECT_FALSE(MatchesEtag("\"abcd\"", "\"abc\""));
  EXPECT_FALSE(MatchesEtag("abc", "\"abc\""));
  // Two commas give only empty elements, which are skipped until the value is used up.
  EXPECT_FALSE(MatchesEtag(",,", "\"abc\""));
}

TEST(ResponseBytes, StatusHeadersAndBodyButNoBodyForHeadOr304) {
  HttpResponse response;
  response.ContentType = "text/plain; charset=utf-8";
  response.Body = "hello";
  response.Add("ETag", "\"1\"");
  EXPECT_EQ(ResponseBytes(response, false),
            "Status: 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\nETag: \"1\"\r\n\r\nhello");
  // The length stays 5 although no body follows.
  EXPECT_EQ(ResponseBytes(response, true),
            "Status: 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\nETag: \"1\"\r\n\r\n");
  HttpResponse not_modified;
  not_modified.Status = 304;
  not_modified.Add("ETag", "\"1\"");
  // Without a content type, neither Content-Type nor Content-Length is written.
  EXPECT_EQ(ResponseBytes(not_modified, false), "Status: 304 Not Modified\r\nETag: \"1\"\r\n\r\n");
}

}  // namespace
}  // namespace web
