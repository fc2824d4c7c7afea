// The bureau's settings file (bulletin.conf), shared by the monthly
// cards-waiting bulletin and the daily cards-arrived notices.
//
// Format: `key = value` lines; lines beginning with "#" and blank lines are
// ignored. A value is taken without the blanks around it; a value written
// in double quotes is taken exactly as it stands between them, so that a
// line may keep leading or trailing blanks. A repeated `before`, `after`,
// `notice-before` or `notice-after` adds a line; an empty value adds an
// empty line. Any other repeated key: the last one holds.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bounded_read.h"

namespace platform {
class Env;
}

namespace scheduled {

// 1200-baud AX.25 carries about 100 bytes of text a second at best, and
// about half that on a shared channel with acknowledgements and retries;
// 8000 bytes so take two to three minutes to forward.
inline constexpr std::size_t kDefaultMaxBytes = 8000;

struct BureauSettings {
  // orvane-bulletin
  std::string To = "QSL";                                 // key: to
  std::string Title = "Cards waiting at {call} {month}";  // key: title
  std::vector<std::string> Before;                        // key: before (one line per occurrence)
  std::vector<std::string> After;                         // key: after
  int Min = 1;                                            // key: min
  std::size_t MaxBytes = kDefaultMaxBytes;                // key: max-bytes
  // orvane-notices
  bool Notices = true;                                       // key: notices (on/off)
  int NoticeMonths = 12;                                     // key: notice-months
  int NoticeLimit = 200;                                     // key: notice-limit
  std::string NoticeTitle = "QSL cards waiting at {call}";  // key: notice-title
  std::vector<std::string> NoticeBefore;                     // key: notice-before
  std::vector<std::string> NoticeAfter;                      // key: notice-after
};

inline constexpr char kDefaultSettingsPath[] = "/etc/qsl-bureau/bulletin.conf";

// A settings file beyond this is read no further.
inline constexpr size_t kSettingsLimit = 64 * 1024;

// Missing file: all defaults. Unknown keys and bad values: the default, one
// line on `warnings` each, naming the file and the line number. `outcome`,
// when given, tells how the file was read (kTooLarge: its first
// kSettingsLimit bytes only).
BureauSettings LoadBureauSettings(platform::Env& env, const std::string& path, std::ostream& warnings,
                                  platform::ReadOutcome* outcome = nullptr);

// A bulletin address as the board takes it: a name of 1 to 6 letters or
// digits, optionally "@" and an area of 1 to 31 letters, digits, "." or "#"
// (blanks around the "@" allowed). Upper-cased, written "TO" or "TO@AREA";
// empty when not an address.
std::string NormalAddress(std::string_view text);

// An own callsign (the first value of ORVANE.CNF) that can stand after
// "<" on a message line: capital letters, digits, "-" and "/" only.
bool PlainCallsign(std::string_view call);

// Replaces every {call} by `call` and every {month} by `month` (MM-YYYY).
std::string ExpandTitle(std::string_view title, std::string_view call, std::string_view month);

// A whole number written in digits only, from `least` to `most`; false for
// anything else (signs, blanks, letters, out of range). Shared with the
// command line.
bool ParseCount(std::string_view text, long long least, long long most, long long* value);

}  // namespace scheduled
