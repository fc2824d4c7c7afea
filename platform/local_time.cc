/*
 * Splits epoch seconds into local date, hour and minute; leftover seconds are dropped.
 */
#include "platform/local_time.h"

#include <ctime>

namespace platform {

LocalTime LocalTimeAt(int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  struct tm local {};
  ::localtime_r(&when, &local);
  // tm_year 126 and tm_mon 0 become 2026 and 1.
  return LocalTime{Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, local.tm_hour, local.tm_min};
}

}  // namespace platform
