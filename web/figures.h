// The month's figures that orvane keeps in the reports QSLmmyy.RPT, and
// the e-mail requests' in MAILmmyy.RPT of the same shape: requests
// answered, callsigns looked up, cards reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace web {

inline constexpr int kFigureMonths = 24;

// One month's report of one way of asking.
struct ReportFigures {
  bool Reported = false;  // a report file for the month was there
  int16_t Requests = 0;
  int16_t Lookups = 0;
  int16_t Cards = 0;
  std::optional<platform::FileStamp> Stamp;
};

struct MonthFigures {
  int Year = 0;
  int Month = 0;
  ReportFigures Packet;  // QSLmmyy.RPT
  ReportFigures Mail;    // MAILmmyy.RPT
};

// The figures of the kFigureMonths months up to the month of `today`,
// oldest first, read from the reports in `reports` as orvane reads them.
std::vector<MonthFigures> RecentFigures(platform::Env& env, const std::string& reports, const platform::Date& today);

// Whether any of the months has a report of requests by e-mail: the pages
// show that way of asking only then.
bool AnyMailReport(const std::vector<MonthFigures>& months);

}  // namespace web
