/*
 * Reads the mail settings from key and value lines into a structure that starts with its defaults.
 * Each value is checked before it is stored; a refused one gives a warning and leaves its field as
 * it was, so one bad line never stops the rest from being read.
 */
#include "email/mail_settings.h"

#include <ostream>

#include "email/answer_rules.h"
#include "scheduled/key_value.h"
#include "scheduled/settings.h"

namespace email {

namespace {

constexpr long long kMostReplies = 1000;
// 100 MiB, which the warning below prints as 104857600.
constexpr long long kMostBytes = 100LL * 1024 * 1024;

// A text that may stand in a header: printable, no line end.
bool HeaderText(std::string_view text) {
  // Read as unsigned, since the bytes of UTF-8 letters could be negative as plain char and would
  // then fail the control character test. A line end must be refused because it would begin a new
  // header line.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return !text.empty();
}

}  // namespace

MailSettings ParseMailSettings(std::string_view text, const std::string& path, std::ostream& warnings) {
  MailSettings settings;
  scheduled::ForEachKeyValue(text, path, warnings, [&](const std::string& key, const std::string& value,
                                                      const scheduled::Warn& warn) {
    long long count = 0;
    if (key == "address") {
      if (!PlainAddress(value)) {
        warn("address: \"" + value + "\" is not an address such as qsl@example.org, default kept");
      } else {
        settings.Address = value;
      }
    } else if (key == "sendmail") {
      // A relative path would depend on the directory the program runs in.
      if (!value.starts_with('/')) {
        warn("sendmail: \"" + value + "\" is not an absolute path, default kept");
      } else {
        settings.Sendmail = value;
      }
    } else if (key == "daily-replies") {
      // Zero is refused, so this key cannot turn replies off. The upper bound also makes the cast
      // to int lossless.
      if (!scheduled::ParseCount(value, 1, kMostReplies, &count)) {
        warn("daily-replies: \"" + value + "\" is not a number from 1 to " + std::to_string(kMostReplies) +
             ", default kept");
      } else {
        settings.DailyReplies = static_cast<int>(count);
      }
    } else if (key == "max-bytes") {
      if (!scheduled::ParseCount(value, 1024, kMostBytes, &count)) {
        warn("max-bytes: \"" + value + "\" is not a number from 1024 to " + std::to_string(kMostBytes) +
             ", default kept");
      } else {
        settings.MaxBytes = static_cast<size_t>(count);
      }
    } else if (key == "subject") {
      if (!HeaderText(value)) {
        warn("subject: empty, or a control character in it, default kept");
      } else {
        settings.Subject = value;
      }
    } else if (key == "notices") {
      if (!scheduled::ParseSwitch(value, &settings.Notices)) warn("notices: \"" + value + "\" is neither on nor off, default kept");
    } else {
      warn(key + ": unknown key, ignored");
    }
  });
  return settings;
}

}  // namespace email
