// MAILDAY.DAT: how many answers each address was sent today, so that a
// forged sender cannot make the bureau mail someone without end. A private
// file of the board side (0600), replaced whole under the station turn; a
// line per address, CR LF:
//
//   MM-DD-YYYY COUNT ADDRESS
//
// Lines of another day are dropped at the next write: only today counts.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"

namespace email {

inline constexpr char kDailyRepliesFile[] = "MAILDAY.DAT";

// The answers sent to `address` today; -1 when the file is there but
// cannot be read (then nobody is answered: the limit could not hold).
int RepliesToday(platform::Env& env, std::string_view address);

// Counts one more answer to `address` today. False when the file could
// not be replaced.
bool CountReply(platform::Env& env, std::string_view address);

}  // namespace email
