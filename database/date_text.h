// Dates as both programs write them.
#pragma once

#include <string>

#include "platform/env.h"

namespace database {

// The last two digits of n (0 or more), with a leading "0" below 10.
std::string TwoDigits(int n);

// Month, "-", day, "-", four-digit year: 03-15-1996.
std::string DateText(const platform::Date& date);

}  // namespace database
