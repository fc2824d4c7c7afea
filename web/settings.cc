#include "web/settings.h"

#include <ostream>

namespace web {

namespace {

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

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

}  // namespace

WebSettings ParseWebSettings(std::string_view text, const std::string& path, std::ostream& warnings) {
  WebSettings settings;
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || line.starts_with('#')) continue;
    auto warn = [&](std::string_view what) { warnings << path << ":" << number << ": " << what << "\n"; };
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      warn("not a \"key = value\" line, ignored");
      continue;
    }
    const std::string key(Trim(line.substr(0, equals)));
    std::string_view quoted = Trim(line.substr(equals + 1));
    if (quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"') quoted = quoted.substr(1, quoted.size() - 2);
    const std::string value(quoted);
    if (key == "language") {
      if (value == "en") {
        settings.PageLanguage = Language::kEnglish;
      } else if (value == "fr") {
        settings.PageLanguage = Language::kFrench;
      } else {
        warn("language: \"" + value + "\" is neither en nor fr, default kept");
      }
    } else if (key == "waiting-list") {
      if (!ParseSwitch(value, &settings.WaitingList)) warn("waiting-list: \"" + value + "\" is neither on nor off, default kept");
    } else if (key == "database" || key == "configuration" || key == "reports") {
      if (value.empty()) {
        warn(key + ": empty value, default kept");
        continue;
      }
      std::string& field = key == "database" ? settings.Database
                           : key == "configuration" ? settings.Configuration
                                                    : settings.Reports;
      field = value;
    } else {
      warn(key + ": unknown key, ignored");
    }
  }
  return settings;
}

}  // namespace web
