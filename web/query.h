// The query string of a request: the callsigns asked about and the format
// of the answer. Parsed strictly, since every byte of it comes from outside.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

// More than any form of this program sends: the longest list, every byte
// percent-encoded, is 240 bytes.
inline constexpr size_t kMostQueryBytes = 2048;
// A list as long as the "=" line of a packet request may be.
inline constexpr size_t kMostListBytes = 80;

enum class QueryError {
  kNone,
  kTooLong,       // the query string is over kMostQueryBytes
  kBadEscape,     // "%" not followed by two hexadecimal digits
  kBadUtf8,       // a name or value that is not UTF-8
  kBadCharacter,  // a control character, or one that code page 437 lacks
  kListTooLong,   // the callsigns are over kMostListBytes
  kBadFormat,     // format is neither html nor json
};

struct Query {
  // The callsigns as the "=" line gives them: every `call` value joined by
  // a blank, in code page 437, upper-cased, without blanks around.
  std::string List;
  bool Json = false;
  QueryError Error = QueryError::kNone;
};

// Unknown parameters are ignored, but must be well-formed all the same.
Query ParseQuery(std::string_view query_string);

// The words of a list to look up, in order, each once; a word that begins
// with "/" is never looked up, as the packet reply never lists one.
std::vector<std::string> ListedCalls(std::string_view list);

}  // namespace web
