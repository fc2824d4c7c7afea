/*
 * Builds the BIDs for the parts of one month's bulletin and reads the number back: SeriesFor fixes
 * the prefix and the first tag, Bid adds the part's offset as two base-36 digits, and TagOfBid
 * undoes those two digits.
 */
#include "bulletin/bid.h"

#include "database/date_text.h"

namespace bulletin {

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr size_t kStationBytes = 6;

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string BidSeries::Bid(size_t part) const {
  if (part == 0 || part > Room()) return {};
  // With First 9, part 2 is tag 10, written "0A"; the Room check above keeps tag / 36 below 36,
  // inside kDigits.
  int tag = First + static_cast<int>(part) - 1;
  return Prefix + kDigits[tag / 36] + kDigits[tag % 36];
}

size_t BidSeries::Room() const { return First < 1 || First > kLastTag ? 0 : static_cast<size_t>(kLastTag - First + 1); }

BidSeries SeriesFor(std::string_view own_call, platform::Date month, int first_tag) {
  BidSeries series;
  for (char c : own_call) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Other characters are dropped before the 6 are counted: "DL/F6ZZZ/P" gives "DLF6ZZ".
    if (DigitValue(c) >= 0 && series.Prefix.size() < kStationBytes) series.Prefix += c;
  }
  series.Prefix += database::TwoDigits(month.year % 100) + database::TwoDigits(month.month);
  series.First = first_tag;
  return series;
}

int TagOfBid(std::string_view bid) {
  if (bid.size() < 2) return 0;
  int high = DigitValue(bid[bid.size() - 2]);
  int low = DigitValue(bid[bid.size() - 1]);
  return high < 0 || low < 0 ? 0 : high * 36 + low;
}

}  // namespace bulletin
