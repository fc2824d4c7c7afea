// A request as the web server hands it over (the CGI variables), and the
// response written back: the "Status:" line, the headers, the body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

struct HttpRequest {
  std::string Method;       // REQUEST_METHOD
  std::string ScriptName;   // SCRIPT_NAME: where the server mounts the program
  std::string PathInfo;     // PATH_INFO: the page below it
  std::string QueryString;  // QUERY_STRING
  std::string IfNoneMatch;      // HTTP_IF_NONE_MATCH
  std::string IfModifiedSince;  // HTTP_IF_MODIFIED_SINCE
};

struct HttpResponse {
  int Status = 200;
  std::string ContentType;  // empty: none (a 304)
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;

  void Add(std::string name, std::string value) { Headers.emplace_back(std::move(name), std::move(value)); }
  // The value of the first header of that name; empty when none.
  std::string Header(std::string_view name) const;
};

// The response for the server: "Status:", Content-Type, Content-Length
// and the other headers, a blank line and the body (none for HEAD and for
// a 304).
std::string ResponseBytes(const HttpResponse& response, bool head);

// An HTTP date: "Thu, 24 Dec 2026 20:30:00 GMT".
std::string HttpDate(int64_t seconds);
// The seconds of an HTTP date in that form; nothing for any other text.
std::optional<int64_t> ParseHttpDate(std::string_view text);

// Whether an If-None-Match value ("*" or a list of tags, weak or strong)
// names `etag`.
bool MatchesEtag(std::string_view if_none_match, std::string_view etag);

}  // namespace web
