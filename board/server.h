// orvane-fbb: the board's QSL server. LinFBB runs it as its own user
// (often root) for each private message to the server, with the file that
// holds the message, and stands still until it ends.
#pragma once

#include <ostream>
#include <string>

namespace board {

// A run of orvane takes a few milliseconds; the board, which stands still
// meanwhile and needs about 0.3 s of its own per request, must still take
// the next login within a second when a run is stopped.
inline constexpr int kDefaultTimeLimitMillis = 500;

// A time limit given in seconds, such as "2" or "0.25": whole milliseconds
// from 1 ms to an hour; false for anything else.
bool ParseTimeLimit(const std::string& text, int* millis);

struct ServerSettings {
  std::string SpoolDir;   // where orvane runs: MAIL.IN, the reports, ORVANE.CNF
  std::string User;       // the user the board side runs as, when started as root
  std::string Orvane;     // the responder program
  std::string FbbConf;    // the board's configuration (sysop, callsign)
  int TimeLimitMillis = kDefaultTimeLimitMillis;
};

// Answers the request in `request_file` (and deletes it when it is one of
// the board's temporary files, l_servNN.in): as `User` when
// started as root, in `SpoolDir`, with orvane. When it cannot be answered,
// writes one line naming the reason to `log` and appends a notice for the
// station that asked and one for the sysop to the board's import file.
// Returns the exit status: 0 when the request was answered or both sides
// were told, 1 otherwise.
int RunServer(const ServerSettings& settings, const std::string& request_file, std::ostream& log);

}  // namespace board
