// The request message: who asks, and for which callsigns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Env;
}

namespace responder {

inline constexpr char kDefaultRequestFile[] = "ORVANE.SRV";

struct Request {
  std::string Sender;    // as written on the message line
  std::string WordList;  // Sender, a blank, the upper-cased "=" list; end trimmed
  // The board the request was forwarded from, as its last routing line
  // names it (routing::RouteOf); empty for a local request.
  std::string Route;
};

// Reads the first message of `request_file`. Nothing when no line holds
// "SP": there is no one to answer.
std::optional<Request> ReadRequest(platform::Env& env, const std::string& request_file);

// The word list of a request from `sender` whose list is `list_text`, the
// text after the "=": the sender, a blank and the upper-cased list (cut to
// 80 characters as a request's list is), its end trimmed.
std::string WordListOf(std::string_view sender, std::string_view list_text);

// Skips blanks and tabs from `position`, then takes the word up to the next
// blank (a tab does not end it) and moves `position` past it. Empty when
// only blanks and tabs are left.
std::string NextWord(std::string_view word_list, size_t& position);

}  // namespace responder
