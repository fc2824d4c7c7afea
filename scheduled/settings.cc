/*
 * Turns the bureau's settings file into a BureauSettings and holds the text checks that go with
 * it. LoadBureauSettings feeds a SettingsParser line by line; the parser starts from the defaults,
 * changes a field only when its new value passes, and otherwise warns and goes on. Bad lines
 * therefore never fail the load: whoever must know that the file itself could not be read has to
 * ask for the outcome.
 */
#include "scheduled/settings.h"

#include <ostream>

#include "platform/env.h"
#include "platform/text_reader.h"
#include "scheduled/key_value.h"

namespace scheduled {

namespace {

constexpr long long kMostCount = 32767;  // counts in the database are 16-bit
constexpr long long kMostBytes = 10'000'000;

class SettingsParser {
 public:
  SettingsParser(const std::string& path, std::ostream& warnings) : path_(path), warnings_(warnings) {}

  void Line(std::string_view line) {
    // Counted before the line is looked at, so that blank lines and comments count too and a
    // warning gives the line's true place in the file.
    ++number_;
    std::string value;
    switch (ParseKeyValueLine(line, &key_, &value)) {
      case LineKind::kNothing:
        return;
      case LineKind::kNotKeyValue:
        return Warn("not a \"key = value\" line, ignored");
      case LineKind::kKeyValue:
        return Assign(std::move(value));
    }
  }

  BureauSettings settings;

 private:
  // A key given twice replaces the earlier value, except for the four before and after lists,
  // where each line adds one entry in file order. An empty value is accepted there and adds an
  // empty entry.
  void Assign(std::string value) {
    BureauSettings& s = settings;
    if (key_ == "to") {
      std::string address = NormalAddress(value);
      if (address.empty()) return Warn("\"" + value + "\" is not an address such as QSL or QSL@FRA, default kept");
      s.To = address;
      return;
    }
    if (key_ == "title") return Text(value, &s.Title);
    if (key_ == "before") return s.Before.push_back(std::move(value));
    if (key_ == "after") return s.After.push_back(std::move(value));
    if (key_ == "min") return Int(value, 1, kMostCount, &s.Min);
    if (key_ == "max-bytes") return Size(value, &s.MaxBytes);
    if (key_ == "notices") {
      if (!ParseSwitch(value, &s.Notices)) Warn("\"" + value + "\" is neither on nor off, default kept");
      return;
    }
    if (key_ == "notice-months") return Int(value, 1, 1200, &s.NoticeMonths);
    if (key_ == "notice-limit") return Int(value, 1, kMostCount, &s.NoticeLimit);
    if (key_ == "notice-title") return Text(value, &s.NoticeTitle);
    if (key_ == "notice-before") return s.NoticeBefore.push_back(std::move(value));
    if (key_ == "notice-after") return s.NoticeAfter.push_back(std::move(value));
    Warn("unknown key, ignored");
  }

  // Takes the value by reference and moves it out, so Assign must not use it after this call.
  void Text(std::string& value, std::string* field) {
    if (value.empty()) return Warn("empty value, default kept");
    *field = std::move(value);
  }

  // The callers' upper bounds, 1200 and 32767, keep the parsed number within an int, so the cast
  // loses nothing.
  void Int(const std::string& value, long long least, long long most, int* field) {
    long long parsed;
    if (!ParseCount(value, least, most, &parsed)) return OutOfRange(value, least, most);
    *field = static_cast<int>(parsed);
  }

  void Size(const std::string& value, std::size_t* field) {
    long long parsed;
    if (!ParseCount(value, 1, kMostBytes, &parsed)) return OutOfRange(value, 1, kMostBytes);
    *field = static_cast<std::size_t>(parsed);
  }

  void OutOfRange(const std::string& value, long long least, long long most) {
    Warn("\"" + value + "\" is not a number from " + std::to_string(least) + " to " + std::to_string(most) +
         ", default kept");
  }

  void Warn(const std::string& what) {
    warnings_ << path_ << ":" << number_ << ": ";
    if (!key_.empty()) warnings_ << key_ << ": ";
    warnings_ << what << "\n";
    key_.clear();
  }

  // Held by reference: the path and the stream passed in must outlive the parser.
  const std::string& path_;
  std::ostream& warnings_;
  int number_ = 0;
  std::string key_;
};

}  // namespace

bool ParseCount(std::string_view text, long long least, long long most, long long* value) {
  // Eighteen digits are at most 999,999,999,999,999,999, which fits a long long, so the sum below
  // cannot overflow. Leading zeros count towards the eighteen.
  if (text.empty() || text.size() > 18) return false;
  long long n = 0;
  for (char c : text) {
    // Refuses signs and blanks as well, so "+5" and "5 " are no numbers here.
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < least || n > most) return false;
  *value = n;
  return true;
}

BureauSettings LoadBureauSettings(platform::Env& env, const std::string& path, std::ostream& warnings,
                                  platform::ReadOutcome* outcome) {
  SettingsParser parser(path, warnings);
  platform::TextReader reader(env, path, kSettingsLimit);
  // The outcome is optional; a caller that passes nullptr gets the settings without learning how
  // the read went.
  if (outcome) *outcome = reader.Outcome();
  while (!reader.AtEnd()) parser.Line(reader.ReadLine());
  return parser.settings;
}

// Gives the address in capitals without blanks around its parts, "qsl @ fra" becoming "QSL@FRA",
// or an empty string if either part is bad.
std::string NormalAddress(std::string_view text) {
  auto word = [](std::string_view part, size_t most, std::string_view extra) {
    part = Trim(part, " \t");
    if (part.empty() || part.size() > most) return std::string();
    std::string out;
    for (char c : part) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || extra.find(c) != std::string_view::npos;
      if (!ok) return std::string();
      out += c;
    }
    return out;
  };
  size_t at = text.find('@');
  std::string to = word(text.substr(0, at), 6, "");
  // Without an "@" the first part is the whole address; if that part was refused, the empty string
  // goes back the same way.
  if (to.empty() || at == std::string_view::npos) return to;
  // An "@" with nothing after it makes the whole address invalid rather than dropping the area. A
  // second "@" falls into this part and is refused as a character.
  std::string area = word(text.substr(at + 1), 31, ".#");
  return area.empty() ? std::string() : to + "@" + area;
}

// Small letters are refused, not converted, so a caller must pass the callsign in capitals.
bool PlainCallsign(std::string_view call) {
  if (call.empty()) return false;
  for (char c : call) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// Works through the title from the left and never rereads what it has inserted, so a placeholder
// inside call or month would stay as text. With "F6KQB" and "May", "{call}: {month}" becomes
// "F6KQB: May". Any other brace is copied as it stands.
std::string ExpandTitle(std::string_view title, std::string_view call, std::string_view month) {
  std::string out;
  out.reserve(title.size() + call.size() + month.size());
  while (!title.empty()) {
    if (title.starts_with("{call}")) {
      out += call;
      title.remove_prefix(6);
    } else if (title.starts_with("{month}")) {
      out += month;
      title.remove_prefix(7);
    } else {
      out += title.front();
      title.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace scheduled
