/*
 * Builds month-day-year text from padded numbers: DateText joins TwoDigits for the month and day
 * with FourDigits for the year.
 */
#include "database/date_text.h"

namespace database {

namespace {

std::string FourDigits(int year) {
  std::string digits = std::to_string(year);
  // Pads but never cuts: 96 gives 0096, while a year of five digits stays whole.
  return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

}  // namespace

std::string TwoDigits(int n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 2) return "0" + digits;
  return digits.substr(digits.size() - 2);
}

std::string DateText(const platform::Date& date) {
  return TwoDigits(date.month) + "-" + TwoDigits(date.day) + "-" + FourDigits(date.year);
}

}  // namespace database
