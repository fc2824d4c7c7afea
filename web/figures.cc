/*
 * Walks back month by month from today and fills the list from its end, so that the oldest month
 * comes first without a sort.
 */
#include "web/figures.h"

#include "responder/report.h"

namespace web {

std::vector<MonthFigures> RecentFigures(platform::Env& env, const std::string& reports, const platform::Date& today) {
  std::vector<MonthFigures> months(kFigureMonths);
  int year = today.year;
  int month = today.month;
  for (int k = kFigureMonths - 1; k >= 0; --k) {
    MonthFigures& figures = months[static_cast<size_t>(k)];
    figures.Year = year;
    figures.Month = month;
    const std::string path = reports + "/" + responder::ReportFile(platform::Date{year, month, 1});
    // Only a regular file that opens at once is read, as orvane reads it.
    if (std::unique_ptr<platform::ReadOnlyFile> file = env.OpenReadOnly(path)) {
      figures.Stamp = file->Stamp();
      // Set apart from the counters, so that a month without a report differs from one whose
      // counts are zero.
      figures.Reported = true;
      const responder::MonthlyCounters counters = responder::LoadCounters(env, path);
      figures.Requests = counters.Requests;
      figures.Lookups = counters.Lookups;
      figures.Cards = counters.Cards;
    }
    // January steps back to December of the year before: after 2027-01 comes 2026-12.
    if (--month == 0) {
      month = 12;
      --year;
    }
  }
  return months;
}

}  // namespace web
