/*
 * Turns a month's three counters into a four-line text file and back, and adds the database file's
 * date to a caption. SaveCounters and LoadCounters agree only on the order of the lines: captions
 * are written from the config but not compared on loading, so a reworded caption still loads. Both
 * report names are built from the date in the same way and differ in their stem.
 */
#include "spool/report.h"

#include "database/date_text.h"
#include "database/numbers.h"
#include "platform/file_ops.h"
#include "platform/text_reader.h"
#include "spool/config.h"

namespace spool {

namespace {

constexpr char kLineEnd[] = "\r\n";

// ParseNumber of the text after the line's first ":", or of the whole line.
int16_t CounterOf(std::string_view line) {
  size_t colon = line.find(':');
  return database::ParseNumber(colon == std::string_view::npos ? line : line.substr(colon + 1));
}

// The stem, the two-digit month and year, ".RPT".
std::string MonthFile(const char* stem, const platform::Date& today) {
  std::string date = database::DateText(today);
  // DateText gives month, day and four-digit year, so 03-15-1996 yields 03 and, from position 8,
  // 96.
  return stem + date.substr(0, 2) + date.substr(8, 2) + ".RPT";
}

}  // namespace

std::string ReportFile(const platform::Date& today) { return MonthFile("QSL", today); }

std::string MailReportFile(const platform::Date& today) { return MonthFile("MAIL", today); }

MonthlyCounters LoadCounters(platform::Env& env, const std::string& report_file) {
  MonthlyCounters counters;
  if (!env.FileExists(report_file)) return counters;
  platform::TextReader reader(env, report_file);
  reader.ReadLine();  // the title
  counters.Requests = CounterOf(reader.ReadLine());
  counters.Lookups = CounterOf(reader.ReadLine());
  counters.Cards = CounterOf(reader.ReadLine());
  return counters;
}

bool SaveCounters(platform::Env& env, const std::string& report_file, const ResponderConfig& config,
                  const MonthlyCounters& counters, const platform::Date& today) {
  std::string text = config.ReportTitle + " " + database::TwoDigits(today.month) + kLineEnd;
  // NumberText brings its own leading blank or minus sign: 3 becomes "Requests: 3", while -3
  // becomes "Requests:-3".
  text += config.RequestsCaption + database::NumberText(counters.Requests) + kLineEnd;
  text += config.LookupsCaption + database::NumberText(counters.Lookups) + kLineEnd;
  text += config.CardsCaption + database::NumberText(counters.Cards) + kLineEnd;
  return platform::ReplaceFile(env, report_file, text);
}

void StampDatabaseDate(platform::Env& env, ResponderConfig& config) {
  if (config.AsOfText.empty() || !env.FileExists(config.DatabaseFile)) return;
  std::optional<platform::Date> date = env.ModificationDate(config.DatabaseFile);
  if (!date) return;
  // The date goes behind whatever is there, so a second call on the same config would add a second
  // date.
  config.AsOfText += " " + database::DateText(*date);
}

}  // namespace spool
