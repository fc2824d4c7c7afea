// A moment of the system clock as the station's clock shows it.
#pragma once

#include <cstdint>

#include "platform/env.h"

namespace platform {

struct LocalTime {
  Date date;
  int hour = 0;
  int minute = 0;
};

// Seconds since the epoch in local time (the TZ of the process).
LocalTime LocalTimeAt(int64_t seconds);

}  // namespace platform
