// The month's figures that orvane keeps in the reports QSLmmyy.RPT:
// requests answered, callsigns looked up, cards reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace web {

inline constexpr int kFigureMonths = 24;

struct MonthFigures {
  int Year = 0;
  int Month = 0;
  bool Reported = false;  // a report file for the month was there
  int16_t Requests = 0;
  int16_t Lookups = 0;
  int16_t Cards = 0;
  std::optional<platform::FileStamp> Stamp;
};

// The figures of the kFigureMonths months up to the month of `today`,
// oldest first, read from the reports in `reports` as orvane reads them.
std::vector<MonthFigures> RecentFigures(platform::Env& env, const std::string& reports, const platform::Date& today);

}  // namespace web
