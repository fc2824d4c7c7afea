// The request an e-mail makes, as a packet request would make it.
//
// The list is the body's first line that begins with "=" (blanks before
// it allowed; quoted lines, which begin with ">", never count), read as
// the "=" line of a packet request. A body without one leaves it to the
// Subject: its text after a "=" when it holds one, else those of its words
// that are station callsigns (and NOTICES-OFF or NOTICES-ON), since a
// Subject is mostly free words. The sender's own callsign, the first line
// of every packet reply, is the address's local part when that is a
// station callsign (f6xyz@example.org asks as F6XYZ); other addresses ask
// for their list only.
#pragma once

#include <string>
#include <string_view>

#include "responder/request.h"

namespace email {

struct MailMessage;

// `text` (UTF-8) in code page 437, the responder's own characters; a
// character that code page 437 lacks becomes "?".
std::string Cp437FromUtf8(std::string_view text);

// The sender's callsign for the address, or nothing.
std::string CallsignOfAddress(std::string_view address);

// The request of `mail` from the envelope sender `address`.
responder::Request RequestOfMail(const MailMessage& mail, std::string_view address);

}  // namespace email
