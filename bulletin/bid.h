// Bulletin IDs. The board refuses a bulletin whose BID it has seen, so the
// IDs of a month's bulletin are made the same on every run of the month:
// the station (letters and digits, at most 6), the year and month (YYMM)
// and a two-character number in base 36 (01 to ZZ) counting the bulletins
// of the month. At most 12 characters, the board's length for a BID.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace bulletin {

inline constexpr size_t kBidBytes = 12;
inline constexpr int kLastTag = 36 * 36 - 1;

// The tags First, First + 1, ... of one month, for the parts of one run.
struct BidSeries {
  std::string Prefix;  // station and YYMM
  int First = 1;

  // The BID of part `part` (1-based); empty beyond the last tag.
  std::string Bid(size_t part) const;
  // How many parts the series can number.
  size_t Room() const;
};

BidSeries SeriesFor(std::string_view own_call, platform::Date month, int first_tag);

// The tag at the end of a BID of this scheme; 0 when it holds none.
int TagOfBid(std::string_view bid);

}  // namespace bulletin
