/*
 * Works byte by byte, without regard to locale. The trim functions return views into the caller's
 * text, which must outlive them, while UpperCase and LeftJustify return new strings.
 */
#include "database/text.h"

namespace database {

namespace {
bool IsTrimmed(char c) { return c == ' ' || c == '\0'; }
}  // namespace

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes above 127 fall outside this range whether char is signed or not, so they stay
    // unchanged.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view TrimStart(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsTrimmed(text[i])) ++i;
  return text.substr(i);
}

std::string_view TrimEnd(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && IsTrimmed(text[n - 1])) --n;
  return text.substr(0, n);
}

int Pos(std::string_view what, std::string_view text) {
  if (what.empty()) return 0;
  size_t at = text.find(what);
  // find counts from 0; adding 1 leaves 0 free to mean no match.
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string LeftJustify(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

}  // namespace database
