/*
 * Builds both notices as one string; whether each addressee is empty decides alone if its message
 * is in it, and with neither known the result is empty.
 */
#include "board/failure_notice.h"

#include "routing/return_address.h"
#include "spool/mail_drop.h"

namespace board {

namespace {

// Title and body text goes through BoardSafeLine; the SP and /EX lines frame a message and are
// appended directly.
void AddLine(std::string& out, std::string_view line) {
  out += spool::BoardSafeLine(line);
  out += "\r\n";
}

}  // namespace

// A text that breaks the rule is refused whole, never shortened: g4xyz gives G4XYZ, G4XY-1 gives
// nothing because of the hyphen.
std::string BoardCallsign(std::string_view text) {
  if (text.empty() || text.size() > 6) return "";
  std::string call;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return "";
    call += c;
  }
  return call;
}

std::string ComposeFailureNotices(const FailureNotice& notice) {
  std::string out;
  if (!notice.Sender.empty()) {
    out += routing::PrivateMessageLine(notice.Sender, notice.Route, notice.From) + "\r\n";
    AddLine(out, "QSL server could not answer");
    AddLine(out, "The QSL server of " + notice.From + " could not answer your request.");
    AddLine(out, "The sysop has been told; please ask again later.");
    out += "/EX\r\n";
  }
  if (!notice.Sysop.empty()) {
    out += "SP " + notice.Sysop + " < " + notice.From + "\r\n";
    AddLine(out, "QSL server failed");
    AddLine(out, notice.Sender.empty()
                     ? "The QSL server could not answer a request:"
                     : "The QSL server could not answer a request from " + notice.Sender + ":");
    AddLine(out, notice.LogLine);
    out += "/EX\r\n";
  }
  return out;
}

}  // namespace board
