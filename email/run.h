// One run of orvane-mail: one e-mail to the bureau answered by e-mail, or
// left unanswered where the rules say (see answer_rules.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace platform {
class Env;
class SequentialFile;
}  // namespace platform

namespace email {

class MailSender;

// The exit statuses, as the mail system's pipe(8) reads them.
inline constexpr int kHandled = 0;     // answered, or rightly left unanswered
inline constexpr int kUsage = 64;      // EX_USAGE: the mail is bounced
inline constexpr int kTryLater = 75;   // EX_TEMPFAIL: kept and delivered again later

struct MailOptions {
  std::string Sender;  // the envelope sender, as the mail system gives it
  bool SenderGiven = false;
  std::string SettingsFile;
  bool SettingsNamed = false;
  bool Notices = false;  // the daily notices by e-mail instead of an answer
  std::string NoticeSettingsFile;  // bulletin.conf, for the notices' settings
  bool Help = false;
  bool Version = false;
};

bool ParseArguments(const std::vector<std::string>& args, MailOptions* options, std::string* error);
std::string UsageText();
std::string VersionText();

// Reads the mail from `message` and answers it through `sender`, in the
// Env's directory (the spool: ORVANE.CNF, the report MAILmmyy.RPT,
// MAILDAY.DAT). Why a mail was not answered, and what failed, go to `err`
// one line each. Returns one of the exit statuses above: kTryLater for
// whatever a later try may mend (the settings, the database, sendmail),
// never once the answer has gone out. With --notices, the daily notices by
// e-mail instead (see mail_notices.h), what was done going to `out`.
int RunMail(platform::Env& env, const MailOptions& options, platform::SequentialFile& message, MailSender& sender,
            std::ostream& out, std::ostream& err);

}  // namespace email
