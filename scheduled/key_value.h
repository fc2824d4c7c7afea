// The line syntax of the bureau's `key = value` settings files, shared by
// the bulletin's and the web pages' settings; what each key means stays
// with its own settings.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace scheduled {

// `text` without the `blanks` at either end.
std::string_view Trim(std::string_view text, std::string_view blanks);

// on, yes, true, 1 or off, no, false, 0 into `value`; false, with `value`
// untouched, for anything else.
bool ParseSwitch(std::string_view text, bool* value);

enum class LineKind {
  kNothing,      // blank, or a comment beginning with "#"
  kNotKeyValue,  // no "=" in it
  kKeyValue,
};

// One line of a settings file. For kKeyValue, `key` and `value` hold what
// stands left and right of the first "=", without the blanks around them;
// a value in double quotes is taken as it stands between them.
LineKind ParseKeyValueLine(std::string_view line, std::string* key, std::string* value);

// Puts "PATH:LINE: what" on the settings' warnings, for the line at hand.
using Warn = std::function<void(std::string_view what)>;

// Each key = value line of a settings file's `text` (read from `path`),
// handed to `assign` with the warning for its line; any other line but a
// blank one or a comment is warned about and skipped.
void ForEachKeyValue(std::string_view text, const std::string& path, std::ostream& warnings,
                     const std::function<void(const std::string& key, const std::string& value, const Warn& warn)>& assign);

}  // namespace scheduled
