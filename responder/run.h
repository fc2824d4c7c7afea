// One run of the responder: one request answered.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace platform {
class Env;
}

namespace responder {

// "ORVANE V1.2", a blank, the notice, CR LF.
std::string VersionLine();

// The exit statuses; the board's server wrapper tells the station that
// asked and the sysop when the status is not kAnswered.
inline constexpr int kAnswered = 0;
// MAIL.IN (and the month's counters) left as they were.
inline constexpr int kReplyNotWritten = 1;
// The database could not be read: nothing answered, nothing written.
inline constexpr int kDatabaseUnreadable = 2;
// The reply could not be written to MAIL.IN and waits in the spool for
// the next run (see kept_replies.h); the request is counted.
inline constexpr int kReplyKept = 3;

// Answers the request named by `command_tail` (the arguments joined by
// blanks, as the command tail the board passes; empty for ORVANE.SRV), or
// writes the version line to `out` when the tail holds "-T". What went
// wrong goes to `err`, which the board keeps in its log, one line each.
// Returns one of the exit statuses above.
int RunResponder(platform::Env& env, std::string_view command_tail, std::ostream& out, std::ostream& err);

}  // namespace responder
