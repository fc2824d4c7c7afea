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

// Answers the request named by `command_tail` (the arguments joined by
// blanks, as the command tail the board passes; empty for ORVANE.SRV), or
// writes the version line to `out` when the tail holds "-T". Returns the
// exit status: 0, or 1 when the reply could not be added to MAIL.IN (which
// is then left as it was, and the month's counters too).
int RunResponder(platform::Env& env, std::string_view command_tail, std::ostream& out);

}  // namespace responder
