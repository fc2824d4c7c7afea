// orvane-mail's settings file (mail.conf): `key = value` lines, "#" for a
// comment, a value in double quotes taken as it stands between them, as
// the bureau's other settings files. An unknown key or a bad value keeps
// the default, with a warning naming the file and the line.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace email {

inline constexpr char kDefaultMailSettingsPath[] = "/etc/qsl-bureau/mail.conf";
// A settings file beyond this is read no further.
inline constexpr size_t kMailSettingsLimit = 64 * 1024;

struct MailSettings {
  std::string Address;                         // key: address (the bureau's own; empty: not set up)
  std::string Sendmail = "/usr/sbin/sendmail";  // key: sendmail (an absolute path)
  int DailyReplies = 5;                        // key: daily-replies, per address and day
  size_t MaxBytes = 10 * 1024 * 1024;          // key: max-bytes, of a mail answered
  std::string Subject = "QSL cards at {call}";  // key: subject ({call}: the own callsign)
  bool Notices = true;                         // key: notices (cards-arrived notices by e-mail)
};

MailSettings ParseMailSettings(std::string_view text, const std::string& path, std::ostream& warnings);

}  // namespace email
