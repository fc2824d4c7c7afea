/*
 * Splits settings text into lines, and each line into a key and a value, leaving their meaning to
 * the `assign` callback. ForEachKeyValue drives the others and counts lines for the warnings.
 */
#include "scheduled/key_value.h"

#include <ostream>

namespace scheduled {

// When `first` is found, a last non-blank exists too, so the length cannot underflow: "  ab "
// gives 2 and 3, hence 2 characters.
std::string_view Trim(std::string_view text, std::string_view blanks) {
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The match is exact, so "On" or " on" is refused.
bool ParseSwitch(std::string_view text, bool* value) {
  if (text == "on" || text == "yes" || text == "true" || text == "1") {
    *value = true;
    return true;
  }
  if (text == "off" || text == "no" || text == "false" || text == "0") {
    *value = false;
    return true;
  }
  return false;
}

// "\r" counts as a blank, so files with CRLF line ends read the same. `key` and `value` are
// written for kKeyValue alone.
LineKind ParseKeyValueLine(std::string_view line, std::string* key, std::string* value) {
  constexpr std::string_view kBlanks = " \t\r";
  line = Trim(line, kBlanks);
  if (line.empty() || line.starts_with('#')) return LineKind::kNothing;
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return LineKind::kNotKeyValue;
  *key = std::string(Trim(line.substr(0, equals), kBlanks));
  std::string_view quoted = Trim(line.substr(equals + 1), kBlanks);
  // The size check keeps a lone quote mark as the value itself. Quotes further in are kept.
  if (quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"') quoted = quoted.substr(1, quoted.size() - 2);
  *value = std::string(quoted);
  return LineKind::kKeyValue;
}

void ForEachKeyValue(std::string_view text, const std::string& path, std::ostream& warnings,
                     const std::function<void(const std::string& key, const std::string& value, const Warn& warn)>& assign) {
  int number = 0;
  // Holds `number` by reference, so each warning gives the current line; `assign` must not keep it
  // beyond the call.
  const Warn warn = [&](std::string_view what) { warnings << path << ":" << number << ": " << what << "\n"; };
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without this case, npos + 1 would wrap to 0 and the last line would be read forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    std::string key, value;
    const LineKind kind = ParseKeyValueLine(line, &key, &value);
    if (kind == LineKind::kNotKeyValue) warn("not a \"key = value\" line, ignored");
    if (kind == LineKind::kKeyValue) assign(key, value, warn);
  }
}

}  // namespace scheduled
