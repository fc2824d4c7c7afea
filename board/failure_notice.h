// When the QSL server cannot answer a request, the board side tells both
// the station that asked and the sysop, through the board's import file.
#pragma once

#include <string>
#include <string_view>

namespace board {

struct FailureNotice {
  std::string From;      // the station's callsign, or the board's
  std::string Sender;    // who asked; empty when the request named nobody
  std::string Sysop;     // empty when the board's configuration names none
  std::string LogLine;   // the line written to the board's log
  std::string Route;     // the board the request came from; empty for a local one
};

// The two private messages, each from its "SP" line to "/EX", lines ended
// by CR LF: a short one to the sender saying that the server could not
// answer and the sysop was told, and one to the sysop holding the log
// line. A message whose addressee is unknown is left out.
std::string ComposeFailureNotices(const FailureNotice& notice);

// A callsign as the board keeps it in a message line: 1 to 6 letters and
// digits, upper-cased. Empty when `text` is no such callsign.
std::string BoardCallsign(std::string_view text);

}  // namespace board
