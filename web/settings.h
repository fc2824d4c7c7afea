// The web pages' settings file (web.conf): `key = value` lines, "#" for a
// comment, a value in double quotes taken as it stands between them, as
// the bureau's other settings files. An unknown key or a bad
// value keeps the default, with a warning naming the file and the line.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace web {

inline constexpr char kDefaultSettingsPath[] = "/etc/qsl-bureau/web.conf";

enum class Language { kEnglish, kFrench };

struct WebSettings {
  Language PageLanguage = Language::kEnglish;                    // key: language (en, fr)
  bool WaitingList = true;                                        // key: waiting-list (on, off)
  std::string Database = "/var/lib/qsl-bureau/ORVANE.DAT";       // key: database
  std::string Configuration = "/etc/qsl-bureau/ORVANE.CNF";      // key: configuration
  std::string Reports = "/var/spool/qsl-bureau";                  // key: reports
  std::string RequestAddress;  // key: request-address, the bureau's address for e-mail requests; empty: none
};

// A plain address such as qsl@f6kqb.example.org: a local part of the
// characters an unquoted one may hold, "@", a domain of letters, digits,
// "-" and ".". Nothing else is put on the pages as an address.
bool IsPlainMailAddress(std::string_view address);

WebSettings ParseWebSettings(std::string_view text, const std::string& path, std::ostream& warnings);

}  // namespace web
