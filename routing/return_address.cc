/*
 * Finds the way back for an answer in a request's routing lines and writes the line that addresses
 * it. RequestRoute walks the text with NextLine and hands the last routing line to RouteOf, which
 * cuts out the field and has IsRoute accept or refuse it whole. An empty string means no route
 * throughout, and PrivateMessageLine then leaves out the "@" part.
 */
#include "routing/return_address.h"

namespace routing {

namespace {

bool IsLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

constexpr size_t kLongestCall = 6;

bool IsRoute(std::string_view route) {
  if (route.empty() || route.size() > kLongestRoute) return false;
  size_t part = 0;  // characters of the current part
  bool first = true;
  for (char c : route) {
    if (c == '.') {
      // A dot closes a part, so "G4BBS..EU" fails at its second dot with part at 0.
      if (part == 0 || (first && part > kLongestCall)) return false;
      first = false;
      part = 0;
    } else if (IsLetterOrDigit(c)) {
      ++part;
    } else {
      return false;
    }
  }
  // No dot closes the last part, so it is checked here: "G4BBS." arrives with part at 0, and a
  // route without dots still has first set.
  return part > 0 && (!first || part <= kLongestCall);
}

// The next line of `text` from `at` on, without its end (CR LF, LF or CR
// alone), `at` moved past it.
std::string_view NextLine(std::string_view text, size_t& at) {
  const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
  std::string_view line = text.substr(at, end - at);
  at = end;
  if (at < text.size() && text[at] == '\r') ++at;
  if (at < text.size() && text[at] == '\n') ++at;
  return line;
}

}  // namespace

std::string RouteOf(std::string_view routing_line) {
  const size_t field = routing_line.find("@:");
  if (!routing_line.starts_with("R:") || field == std::string_view::npos) return "";
  std::string_view route = routing_line.substr(field + 2);
  route = route.substr(0, route.find_first_of(" \t"));
  return IsRoute(route) ? std::string(route) : "";
}

std::string RequestRoute(std::string_view request) {
  size_t at = 0;
  NextLine(request, at);  // the message line
  NextLine(request, at);  // the title
  std::string_view last;
  while (at < request.size()) {
    std::string_view line = NextLine(request, at);
    if (!line.starts_with("R:")) break;
    last = line;
  }
  return RouteOf(last);
}

std::string PrivateMessageLine(std::string_view to, std::string_view route, std::string_view from) {
  std::string line = "SP " + std::string(to);
  if (!route.empty()) line += " @ " + std::string(route);
  return line + " < " + std::string(from);
}

}  // namespace routing
