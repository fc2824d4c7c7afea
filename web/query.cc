/*
 * Turns a raw query string into a Query, and a finished list into the distinct words to look up.
 * ParseQuery cuts the string at "&" and "=", undoes the escapes, checks the result as UTF-8 and
 * only then converts `call` values to code page 437, so each step may rely on the one before. The
 * first failure ends the parsing and is left in Error, with Json already set by an earlier pass.
 * ListedCalls works on the finished List and knows nothing of escapes or encodings.
 */
#include "web/query.h"

#include <optional>

#include "database/cp437.h"
#include "database/text.h"
#include "responder/request.h"

namespace web {

namespace {

// -1 for a character that is no hexadecimal digit, so that failure stays apart from the digit 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-escapes and "+" for a blank.
bool Unescape(std::string_view text, std::string* out) {
  // The caller uses the same strings for one pair after another, so what the last pair left must
  // go first.
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      *out += ' ';
    } else if (c == '%') {
      // An escape cut off by the end counts as a bad digit: "%4" has high 4 but low -1. "%2F"
      // gives 2 * 16 + 15 = 47, a "/".
      int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) return false;
      *out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      *out += c;
    }
  }
  return true;
}

// The next character of UTF-8 text at `at`, moved past it; nothing for a
// byte sequence that is not a character (overlong forms and surrogates
// included).
std::optional<char32_t> NextCharacter(std::string_view text, size_t& at) {
  // Plain char may be signed, and a byte from 0x80 up would then compare as negative.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char first = byte(at);
  size_t length;
  char32_t c;
  if (first < 0x80) {
    ++at;
    return first;
  } else if (first >= 0xC2 && first <= 0xDF) {
    // 0xC0 and 0xC1 could only begin overlong forms; starting at 0xC2 spares the two-byte case the
    // range check below.
    length = 2;
    c = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    c = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    c = first & 0x07;
  } else {
    return std::nullopt;
  }
  // Before the loop reads the following bytes: a sequence cut off by the end of the text is
  // refused.
  if (at + length > text.size()) return std::nullopt;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return std::nullopt;
    // Six bits from each following byte: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    c = (c << 6) | (byte(at + k) & 0x3F);
  }
  // The first byte does not rule these out: E0 80 AF would come out as 0x2F, and ED A0 80 as the
  // surrogate 0xD800.
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return std::nullopt;
  }
  at += length;
  return c;
}

// Asked of decoded characters, not bytes: 0x80 to 0x9F are controls as characters but ordinary
// following bytes within UTF-8.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// UTF-8 without control characters; kNone when so.
QueryError CheckText(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    std::optional<char32_t> c = NextCharacter(text, at);
    if (!c) return QueryError::kBadUtf8;
    if (IsControl(*c)) return QueryError::kBadCharacter;
  }
  return QueryError::kNone;
}

// Checked UTF-8 in code page 437, as kastryn takes a typed character.
bool ToCp437(std::string_view text, std::string* out) {
  // Appends to `out` without clearing it, so that several values gather in one list. The text must
  // have passed CheckText, since NextCharacter's result is used here without a test.
  for (size_t at = 0; at < text.size();) {
    std::optional<uint8_t> byte = database::Cp437FromUnicode(*NextCharacter(text, at));
    if (!byte) return false;
    *out += static_cast<char>(*byte);
  }
  return true;
}

}  // namespace

Query ParseQuery(std::string_view query_string) {
  Query query;
  // So that a JSON lookup is told what was wrong in JSON, whatever else
  // is wrong with its query.
  for (std::string_view rest = query_string; !rest.empty();) {
    // Without an "&", find gives npos and substr takes all that is left. The comparison is with
    // the raw text; the loop further down sets Json again from the unescaped value.
    size_t amp = rest.find('&');
    if (rest.substr(0, amp) == "format=json") query.Json = true;
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  if (query_string.size() > kMostQueryBytes) {
    query.Error = QueryError::kTooLong;
    return query;
  }
  std::string calls;
  // Tells the first `call` from later ones even when its value is empty, which `calls` alone could
  // not.
  bool any_call = false;
  std::string name;
  std::string value;
  while (!query_string.empty()) {
    size_t amp = query_string.find('&');
    std::string_view pair = query_string.substr(0, amp);
    query_string = amp == std::string_view::npos ? std::string_view() : query_string.substr(amp + 1);
    if (pair.empty()) continue;
    size_t equals = pair.find('=');
    std::string_view raw_value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    // Unescaped only after the cuts, so "%26" and "%3D" within a value stay data and separate
    // nothing.
    if (!Unescape(pair.substr(0, equals), &name) || !Unescape(raw_value, &value)) {
      query.Error = QueryError::kBadEscape;
      return query;
    }
    for (const std::string* text : {&name, &value}) {
      query.Error = CheckText(*text);
      if (query.Error != QueryError::kNone) return query;
    }
    if (name == "call") {
      if (any_call) calls += ' ';
      any_call = true;
      if (!ToCp437(value, &calls)) {
        query.Error = QueryError::kBadCharacter;
        return query;
      }
    } else if (name == "format") {
      if (value != "html" && value != "json") {
        query.Error = QueryError::kBadFormat;
        return query;
      }
      query.Json = value == "json";
    }
  }
  // Measured after trimming and in code page 437, so blanks around do not count and an accented
  // letter is one byte. List stays filled when it is too long, for the caller to show again.
  query.List = database::UpperCase(database::TrimEnd(database::TrimStart(calls)));
  if (query.List.size() > kMostListBytes) query.Error = QueryError::kListTooLong;
  return query;
}

std::vector<std::string> ListedCalls(std::string_view list) {
  std::vector<std::string> calls;
  size_t position = 0;
  for (std::string word = responder::NextWord(list, position); !word.empty();
       word = responder::NextWord(list, position)) {
    // Only a leading "/" counts: "/EX" is dropped, "F5ABC/P" stays.
    if (word.starts_with('/')) continue;
    bool seen = false;
    for (const std::string& call : calls) seen = seen || call == word;
    if (!seen) calls.push_back(std::move(word));
  }
  return calls;
}

}  // namespace web
