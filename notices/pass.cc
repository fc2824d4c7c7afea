/*
 * Decides for each station that asked whether its card count calls for a notice, and gathers the
 * mail and the updated station list in one NoticePass. TurnOf compares the count in the database
 * with Told, the count last accounted for, and PassOverStations acts on the answer. Nothing is
 * written here: the caller gets the result and Changed, which says whether the list differs from
 * the one passed in.
 */
#include "notices/pass.h"

#include <algorithm>
#include <tuple>

#include "database/date_text.h"
#include "responder/reply.h"
#include "scheduled/database_file.h"
#include "spool/mail_drop.h"

namespace notices {

namespace {

constexpr char kLineEnd[] = "\r\n";

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// `date` moved on by `months`, the day kept within the month (January 31st
// and one month is the last day of February).
platform::Date AddMonths(const platform::Date& date, int months) {
  // Months are counted from year 0 with January as 0, so that a year's end needs no special case:
  // November 2026 and 3 months give 24325, which is year 2027, remainder 1, February.
  int total = date.year * 12 + (date.month - 1) + months;
  platform::Date moved{total / 12, total % 12 + 1, 1};
  moved.day = std::min(date.day, DaysIn(moved.year, moved.month));
  return moved;
}

// The tuple refers to the fields of `d`, so it may be used only while that date lives; a temporary
// lasts to the end of the comparison.
auto Ordered(const platform::Date& d) { return std::tie(d.year, d.month, d.day); }

void AddLine(std::string& mail, const std::string& line) {
  mail += spool::BoardSafeLine(line);
  mail += kLineEnd;
}

}  // namespace

std::string Notice(const spool::ResponderConfig& config, const scheduled::BureauSettings& settings,
                   const std::string& call, int16_t count, const platform::Date& today) {
  std::string mail = "SP " + call + " < " + config.OwnCall + kLineEnd;
  AddLine(mail, NoticeTitle(config, settings, today));
  for (const std::string& line : settings.NoticeBefore) AddLine(mail, line);
  mail += spool::BoardSafeLine(responder::CallsignLine(call, count));
  for (const std::string& line : settings.NoticeAfter) AddLine(mail, line);
  mail += std::string("/EX") + kLineEnd;
  return mail;
}

std::string NoticeTitle(const spool::ResponderConfig& config, const scheduled::BureauSettings& settings,
                        const platform::Date& today) {
  const std::string date = database::DateText(today);  // MM-DD-YYYY
  // Month and year only: 12-23-2026 becomes 12-2026.
  std::string title = scheduled::ExpandTitle(settings.NoticeTitle, config.OwnCall, date.substr(0, 3) + date.substr(6));
  // Cut after the expansion, since the call and date put in count towards the limit.
  if (title.size() > kBoardTitleChars) title.resize(kBoardTitleChars);
  return title;
}

// The day reached counts as forgotten: asked on January 31st for one month, a station is dropped
// on the last day of February itself.
bool Forgotten(const platform::Date& asked, const platform::Date& today, int months) {
  return Ordered(today) >= Ordered(AddMonths(asked, months));
}

// The order matters: an expired station is dropped even when it has new cards. One with notices
// off never expires, and its Told still follows the count down.
NoticeTurn TurnOf(const spool::AskedStation& asked, int16_t count, const platform::Date& today, int months) {
  if (!asked.NoticesOff && Forgotten(asked.Asked, today, months)) return NoticeTurn::kForget;
  if (count < asked.Told) return NoticeTurn::kLower;
  if (count > asked.Told && count > 0 && !asked.NoticesOff) return NoticeTurn::kTell;
  return NoticeTurn::kKeep;
}

NoticePass PassOverStations(const platform::Date& today, const spool::ResponderConfig& config,
                            const scheduled::BureauSettings& settings,
                            const std::vector<spool::AskedStation>& stations,
                            std::string_view database_bytes) {
  NoticePass pass;
  for (const spool::AskedStation& asked : stations) {
    spool::AskedStation station = asked;
    const int16_t count = scheduled::CountIn(database_bytes, station.Call);
    const NoticeTurn turn = TurnOf(asked, count, today, settings.NoticeMonths);
    if (turn == NoticeTurn::kForget) {
      ++pass.Forgotten;
      pass.Changed = true;
      continue;
    }
    if (turn == NoticeTurn::kLower) {
      // Lowered without a notice, so that a later rise is told: from Told 5, a count of 3 sets 3,
      // and 4 then brings a notice.
      station.Told = count;
      pass.Changed = true;
    } else if (turn == NoticeTurn::kTell) {
      if (pass.Sent < settings.NoticeLimit) {
        pass.Mail += Notice(config, settings, station.Call, count, today);
        ++pass.Sent;
        station.Told = count;
        pass.Changed = true;
      } else {
        // Told stays as it was, so the next pass finds the same rise and tries again. Stations
        // earlier in the list use up the limit first.
        ++pass.Held;
      }
    }
    pass.Stations.push_back(station);
  }
  return pass;
}

}  // namespace notices
