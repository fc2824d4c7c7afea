// The monthly report file QSLmmyy.RPT and the database date stamp.
#pragma once

#include <cstdint>
#include <string>

#include "platform/env.h"

namespace spool {

struct ResponderConfig;

// 16-bit, wrapping past 32767 as they always have.
struct MonthlyCounters {
  int16_t Requests = 0;
  int16_t Lookups = 0;
  int16_t Cards = 0;
};

// "QSL", the two-digit month and year, ".RPT": QSL0396.RPT.
std::string ReportFile(const platform::Date& today);
// The month's report of the requests answered by e-mail, in the same four
// lines: "MAIL", the two-digit month and year, ".RPT": MAIL0396.RPT.
std::string MailReportFile(const platform::Date& today);

// The counters kept in `report_file`; all 0 when it does not exist.
MonthlyCounters LoadCounters(platform::Env& env, const std::string& report_file);

// Replaces `report_file` with the title line (with the month of `today`) and
// the three captioned counters; the old file stays whole on any failure.
bool SaveCounters(platform::Env& env, const std::string& report_file, const ResponderConfig& config,
                  const MonthlyCounters& counters, const platform::Date& today);

// Appends a blank and the database file's modification date to AsOfText,
// when AsOfText is not empty; leaves it alone when the date cannot be had.
void StampDatabaseDate(platform::Env& env, ResponderConfig& config);

}  // namespace spool
