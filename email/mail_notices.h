// The cards-arrived notices by e-mail: every address that asked by e-mail
// is told once, in one mail, when more cards wait for the callsigns it
// asked about than it was last told, under the packet notices' rules and
// settings (notices/pass.h, bulletin.conf's notice-* keys).
#pragma once

#include <ostream>

#include "email/mail_settings.h"
#include "scheduled/settings.h"

namespace platform {
class Env;
}

namespace email {

class MailSender;

// Runs in the Env's directory, the spool (ORVANE.CNF, MAILASK.DAT),
// holding the station turn from reading MAILASK.DAT to its last
// replacement. An address is remembered as told before its notice is
// handed to sendmail, and put back when sendmail refuses it: a notice is
// never sent twice. Returns the exit status (kHandled, or kTryLater when
// nothing could be done).
int RunMailNotices(platform::Env& env, const MailSettings& mail, const scheduled::BureauSettings& notices,
                   MailSender& sender, std::ostream& out, std::ostream& err);

}  // namespace email
