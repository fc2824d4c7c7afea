/*
 * Gathers the monthly figures by stepping back from the current month and reading two reports for
 * each. A report that cannot be opened leaves zeros with Reported false, so the result has
 * kFigureMonths entries whatever files exist.
 */
#include "web/figures.h"

#include <algorithm>

#include "spool/report.h"

namespace web {

namespace {

ReportFigures ReadReport(platform::Env& env, const std::string& path) {
  ReportFigures figures;
  // Only a regular file that opens at once is read, as orvane reads it.
  if (std::unique_ptr<platform::ReadOnlyFile> file = env.OpenReadOnly(path)) {
    // Taken before the counters are loaded: if the report is rewritten in between, the older stamp
    // goes with the newer figures, and the next request sees a changed stamp.
    figures.Stamp = file->Stamp();
    figures.Reported = true;
    const spool::MonthlyCounters counters = spool::LoadCounters(env, path);
    figures.Requests = counters.Requests;
    figures.Lookups = counters.Lookups;
    figures.Cards = counters.Cards;
  }
  return figures;
}

}  // namespace

std::vector<MonthFigures> RecentFigures(platform::Env& env, const std::string& reports, const platform::Date& today) {
  std::vector<MonthFigures> months(kFigureMonths);
  int year = today.year;
  int month = today.month;
  // Filled from the back to come out oldest first: for March 2026, months[23] is 2026-03,
  // months[20] is 2025-12 and months[0] is 2024-04.
  for (int k = kFigureMonths - 1; k >= 0; --k) {
    MonthFigures& figures = months[static_cast<size_t>(k)];
    figures.Year = year;
    figures.Month = month;
    const platform::Date first{year, month, 1};
    figures.Packet = ReadReport(env, reports + "/" + spool::ReportFile(first));
    figures.Mail = ReadReport(env, reports + "/" + spool::MailReportFile(first));
    if (--month == 0) {
      month = 12;
      --year;
    }
  }
  return months;
}

bool AnyMailReport(const std::vector<MonthFigures>& months) {
  return std::any_of(months.begin(), months.end(), [](const MonthFigures& m) { return m.Mail.Reported; });
}

}  // namespace web
