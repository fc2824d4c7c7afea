#include "responder/request.h"

#include "database/text.h"
#include "platform/text_reader.h"
#include "routing/return_address.h"

namespace responder {

namespace {

constexpr size_t kLongestList = 80;

// The list text after "=": one that runs past 80 characters is cut after
// the last blank among its first 80, or dropped when they hold none.
std::string_view ListText(std::string_view list) {
  list = database::TrimStart(list);
  if (list.size() <= kLongestList) return list;
  size_t blank = list.substr(0, kLongestList).rfind(' ');
  return blank == std::string_view::npos ? std::string_view() : list.substr(0, blank + 1);
}

// The text after the message line's first "<" up to its next blank.
std::string SenderOf(std::string_view line) {
  size_t less = line.find('<');
  if (less != std::string_view::npos) line.remove_prefix(less + 1);
  line = database::TrimStart(line);
  return std::string(line.substr(0, line.find(' ')));
}

}  // namespace

std::optional<Request> ReadRequest(platform::Env& env, const std::string& request_file) {
  platform::TextReader reader(env, request_file);
  std::string line;
  do {
    if (reader.AtEnd()) return std::nullopt;
    line = reader.ReadLine();
  } while (line.find("SP") == std::string::npos);

  Request request;
  request.Sender = SenderOf(line);
  reader.ReadLine();  // the title
  request.WordList = std::string(database::TrimEnd(request.Sender));

  line = reader.ReadLine();
  std::string last_routing_line;
  while (line.starts_with("R:")) {
    last_routing_line = line;
    if (reader.AtEnd()) break;
    line = reader.ReadLine();
  }
  request.Route = routing::RouteOf(last_routing_line);

  // The body, down to its last line, which is examined like any other.
  for (;;) {
    std::string_view text = database::TrimStart(line);
    if (text.starts_with('=')) {
      request.WordList = WordListOf(request.Sender, text.substr(1));
      break;
    }
    if (reader.AtEnd()) break;
    line = reader.ReadLine();
  }
  return request;
}

std::string WordListOf(std::string_view sender, std::string_view list_text) {
  std::string words(sender);
  words += ' ';
  words += ListText(database::UpperCase(list_text));
  return std::string(database::TrimEnd(words));
}

std::string NextWord(std::string_view word_list, size_t& position) {
  while (position < word_list.size() && (word_list[position] == ' ' || word_list[position] == '\t')) ++position;
  size_t end = word_list.find(' ', position);
  if (end == std::string_view::npos) end = word_list.size();
  std::string word(word_list.substr(position, end - position));
  position = end;
  return word;
}

}  // namespace responder
