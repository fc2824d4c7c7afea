// ORVANE.BUL, beside MAIL.IN: the bulletins posted in the current month,
// so that a second run of the month posts nothing again. One line per
// bulletin, "MM-YYYY BID title", CR LF; lines of other months are dropped
// at the next rewrite, which is crash-safe (a new file renamed over it).
#pragma once

#include <string>
#include <vector>

#include "bulletin/compose.h"

namespace platform {
class Env;
}

namespace bulletin {

inline constexpr char kPostedFile[] = "ORVANE.BUL";

struct PostedThisMonth {
  std::vector<std::string> Bids;  // in the order posted
  int LastTag = 0;                // the highest tag among them, 0 for none
  bool Whole = true;              // false: larger than a text file may be, read in part
};

// What the file says of the month `month_text` (MM-YYYY); a missing or
// unreadable file says nothing was posted.
PostedThisMonth ReadPosted(platform::Env& env, const std::string& month_text);

// Adds the bulletins to this month's lines and rewrites the file. False,
// and the file as it was, when it cannot be written.
bool RememberPosted(platform::Env& env, const std::string& month_text, const std::vector<Bulletin>& posted);

}  // namespace bulletin
