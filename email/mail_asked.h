// MAILASK.DAT: the addresses that asked by e-mail, and for each callsign an
// address asked about the count it was last told, so that the daily
// notices can tell it once, by e-mail, when more cards have arrived. The
// board side's alone (mode 0600), never shown anywhere: it holds the
// stations' addresses. One line per address and callsign, sorted, CR LF:
// a NOTICES.DAT record (see spool/asked.h) without its line end, a blank
// and the address (lower-cased).
//
// An address that sends NOTICES-OFF is dropped, every line of it, and so
// is a line whose address has not asked for the notices' months.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "spool/asked.h"

namespace responder {
struct Request;
}

namespace email {

inline constexpr char kMailAskedFile[] = "MAILASK.DAT";

struct MailAsked {
  std::string Address;
  spool::AskedStation Station;  // never NoticesOff: such an address is dropped
};

// The lines of a file's bytes, sorted by address and callsign, each pair
// once; a line that is not exactly as written is left out, and only it.
std::vector<MailAsked> ParseMailAsked(std::string_view bytes);
std::string MailAskedText(const std::vector<MailAsked>& asked);

// MAILASK.DAT into `asked` (none when it is missing); false, with `error`
// saying why, when it is there but cannot be read.
bool LoadMailAsked(platform::Env& env, std::vector<MailAsked>* asked, std::string* error);
bool SaveMailAsked(platform::Env& env, const std::vector<MailAsked>& asked);

// Records a request answered by e-mail to `address`: each station callsign
// of its list with the count the answer gave for it (`told`), today's
// date; or, when the list's last NOTICES-OFF or NOTICES-ON word is
// NOTICES-OFF, drops the address. What kept it from being remembered,
// else nothing.
std::string RememberMailRequest(platform::Env& env, const std::string& address, const responder::Request& request,
                                const std::vector<std::pair<std::string, int16_t>>& told);

}  // namespace email
