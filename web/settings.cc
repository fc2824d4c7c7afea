/*
 * Turns the text of web.conf into a WebSettings value. ForEachKeyValue calls one lambda per pair,
 * which stores a good value or warns, so one bad line does not spoil the rest. IsPlainMailAddress
 * decides which request addresses are accepted.
 */
#include "web/settings.h"

#include <ostream>

#include "scheduled/key_value.h"

namespace web {

// Accepts a narrow form: a local part of letters, digits and listed signs, then a domain of
// letters, digits, "-" and ".". Neither part may be empty, begin or end with a dot, or hold two
// dots in a row. A domain without a dot passes, as in a@b.
bool IsPlainMailAddress(std::string_view address) {
  // Splits at the last "@"; an earlier one lands in the local part, where the sign list refuses
  // it.
  const size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size() || address.size() > 254) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  for (char c : local) {
    if (!alnum(c) && std::string_view("!#$%&'*+-/=?^_`{|}~.").find(c) == std::string_view::npos) return false;
  }
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
  for (char c : domain) {
    if (!alnum(c) && c != '-' && c != '.') return false;
  }
  return domain.front() != '.' && domain.back() != '.' && domain.find("..") == std::string_view::npos;
}

WebSettings ParseWebSettings(std::string_view text, const std::string& path, std::ostream& warnings) {
  WebSettings settings;
  scheduled::ForEachKeyValue(text, path, warnings, [&](const std::string& key, const std::string& value,
                                                      const scheduled::Warn& warn) {
    if (key == "language") {
      if (value == "en") {
        settings.PageLanguage = Language::kEnglish;
      } else if (value == "fr") {
        settings.PageLanguage = Language::kFrench;
      } else {
        warn("language: \"" + value + "\" is neither en nor fr, default kept");
      }
    } else if (key == "waiting-list") {
      if (!scheduled::ParseSwitch(value, &settings.WaitingList)) warn("waiting-list: \"" + value + "\" is neither on nor off, default kept");
    } else if (key == "request-address") {
      // An empty value is allowed and clears the address.
      if (value.empty() || IsPlainMailAddress(value)) {
        settings.RequestAddress = value;
      } else {
        warn("request-address: \"" + value + "\" is not a plain e-mail address, none shown");
      }
    } else if (key == "database" || key == "configuration" || key == "reports") {
      if (value.empty()) {
        warn(key + ": empty value, default kept");
        return;
      }
      std::string& field = key == "database" ? settings.Database
                           : key == "configuration" ? settings.Configuration
                                                    : settings.Reports;
      // A key given twice keeps the later value.
      field = value;
    } else {
      warn(key + ": unknown key, ignored");
    }
  });
  return settings;
}

}  // namespace web
