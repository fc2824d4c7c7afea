// Replies that could not be written to MAIL.IN (one left there by another
// user, say, until the board takes it in and deletes it) are not lost:
// they wait in UNSENT.MSG, a file of the board side's own in the spool,
// and the next run that can write MAIL.IN sends them once, before its own
// messages: the next request, or the daily notices.
#pragma once

#include <string>
#include <string_view>

#include "spool/mail_drop.h"

namespace platform {
class Env;
}

namespace spool {

inline constexpr char kKeptFile[] = "UNSENT.MSG";
// More than replies of a few months; a larger file is no longer added to.
inline constexpr size_t kMostKeptBytes = size_t{4} << 20;

enum class Delivery {
  kSent,  // in MAIL.IN
  kKept,  // in UNSENT.MSG, for the next run
  kLost,  // neither could be written
};

// Appends `messages` (whole messages, possibly none) to MAIL.IN after the
// replies kept before, and empties UNSENT.MSG in the same step, under the
// board's lock: each kept reply goes out once. Where MAIL.IN cannot be
// written, `messages` join the kept ones instead. Only in the station turn,
// which orders the runs that read and empty UNSENT.MSG. `earlier_sent`
// receives how many kept replies went out. Each append waits at most
// `lock_wait_millis` for a held board lock (see AppendToMailIn).
Delivery DeliverOrKeep(platform::Env& env, std::string_view messages, int* earlier_sent,
                       int lock_wait_millis = kBoardLockWaitMillis);

}  // namespace spool
