/*
 * Takes one mail from the mail system through to its answer and its counts. RunMail loads the
 * settings, reads the mail within their limit, asks the answer rules, and only then takes the
 * station's turn, under which it reads the counts, composes, sends and writes the counts back. Up
 * to the sending, a failure that may pass returns kTryLater with no request counted; after it the
 * result is kHandled whatever happens. With --notices the run goes to RunNotices instead, and no
 * mail is read.
 */
#include "email/run.h"

#include <memory>
#include <utility>
#include <vector>

#include "database/date_text.h"
#include "database/numbers.h"
#include "email/answer_rules.h"
#include "email/daily_replies.h"
#include "email/mail_asked.h"
#include "email/mail_notices.h"
#include "email/mail_reader.h"
#include "email/mail_request.h"
#include "email/mail_sender.h"
#include "email/mail_settings.h"
#include "email/reply_mail.h"
#include "platform/bounded_read.h"
#include "platform/env.h"
#include "spool/config.h"
#include "responder/reply.h"
#include "spool/report.h"
#include "spool/station_turn.h"
#include "scheduled/command_line.h"
#include "scheduled/settings.h"

namespace email {

namespace {

constexpr char kProgram[] = "orvane-mail";

// The mail, up to `limit` bytes and one more; the rest is read and thrown
// away, so that the mail system sees the whole mail taken.
std::string ReadUpTo(platform::SequentialFile& input, size_t limit, bool* too_large) {
  std::string bytes;
  char buffer[1 << 16];
  *too_large = false;
  while (size_t n = input.Read(buffer, sizeof buffer)) {
    // Reading goes on after the limit is passed, but nothing more is kept.
    if (*too_large) continue;
    bytes.append(buffer, n);
    // Checked after the append, so `bytes` holds at most the limit and one buffer of 64 KB. A mail
    // of exactly `limit` bytes still passes.
    if (bytes.size() > limit) {
      *too_large = true;
      bytes.clear();
      bytes.shrink_to_fit();
    }
  }
  return bytes;
}

bool LoadSettings(platform::Env& env, const MailOptions& options, MailSettings* settings, std::ostream& err) {
  const std::string path = options.SettingsFile.empty() ? kDefaultMailSettingsPath : options.SettingsFile;
  std::string text;
  const platform::ReadOutcome outcome = platform::ReadFileUpTo(env, path, kMailSettingsLimit, &text);
  // Only the default file may be missing. The defaults have no address, so the check below still
  // ends such a run, with the message about the address.
  if (outcome == platform::ReadOutcome::kMissing && !options.SettingsNamed) {
    *settings = MailSettings();
  } else if (outcome != platform::ReadOutcome::kRead) {
    err << kProgram << ": " << platform::ReadProblem(outcome, "the settings file " + path, kMailSettingsLimit)
        << "\n";
    return false;
  } else {
    *settings = ParseMailSettings(text, path, err);
  }
  if (settings->Address.empty()) {
    err << kProgram << ": no address in " << path << ": the bureau's own address is not set up\n";
    return false;
  }
  return true;
}

// The station callsigns of the answer's lines with the counts it gave
// them, for the notices.
std::vector<std::pair<std::string, int16_t>> StationsTold(std::vector<std::pair<std::string, int16_t>> lines) {
  // `lines` is the function's own copy, or moved in by the caller, so it can be thinned in place.
  // Words that are no station callsign would otherwise be remembered and watched for cards.
  std::erase_if(lines, [](const auto& line) { return !spool::IsStationCall(line.first); });
  return lines;
}

int RunNotices(platform::Env& env, const MailOptions& options, const MailSettings& settings, MailSender& sender,
               std::ostream& out, std::ostream& err) {
  const std::string path = options.NoticeSettingsFile.empty() ? scheduled::kDefaultSettingsPath
                                                              : options.NoticeSettingsFile;
  platform::ReadOutcome outcome;
  const scheduled::BureauSettings notices = scheduled::LoadBureauSettings(env, path, err, &outcome);
  // A missing file counts as a failure only when it was named with --notice-settings; without the
  // default one the run goes on with what LoadBureauSettings returned.
  if (outcome == platform::ReadOutcome::kUnreadable || outcome == platform::ReadOutcome::kTooLarge ||
      (outcome == platform::ReadOutcome::kMissing && !options.NoticeSettingsFile.empty())) {
    err << kProgram << ": " << platform::ReadProblem(outcome, "the settings file " + path, scheduled::kSettingsLimit)
        << "\n";
    return kTryLater;
  }
  return RunMailNotices(env, settings, notices, sender, out, err);
}

void Unanswered(const std::string& sender, const std::string& why, std::ostream& err) {
  // A sender that PlainAddress rejects is shown as "<>", so a line end or other odd text in it
  // does not reach the log.
  err << kProgram << ": not answered: " << why << " (from " << (PlainAddress(sender) ? sender : "<>") << ")\n";
}

}  // namespace

// Stops at the first bad argument and returns false with `error` set; `options` may then be partly
// filled and is not to be used.
bool ParseArguments(const std::vector<std::string>& args, MailOptions* options, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    scheduled::Argument argument(args, &i);
    if (argument.Name() == "--help" || argument.Name() == "--version") {
      if (!argument.NoValue(error)) return false;
      (argument.Name() == "--help" ? options->Help : options->Version) = true;
    } else if (argument.Name() == "--notices") {
      if (!argument.NoValue(error)) return false;
      options->Notices = true;
    } else if (argument.Name() == "--notice-settings") {
      if (!argument.Value(&options->NoticeSettingsFile, error)) return false;
    } else if (argument.Name() == "--sender") {
      if (!argument.Value(&options->Sender, error)) return false;
      // Noted apart from the value, because an empty sender is a real one: the null sender of a
      // bounce. It passes here and is turned down later by WhyUnanswered.
      options->SenderGiven = true;
    } else if (argument.Name() == "--settings") {
      if (!argument.Value(&options->SettingsFile, error)) return false;
      if (options->SettingsFile.empty()) {
        *error = "--settings needs a file";
        return false;
      }
      // From now on a missing file is an error in LoadSettings and no longer means the defaults.
      options->SettingsNamed = true;
    } else {
      *error = "unknown argument \"" + args[i] + "\"";
      return false;
    }
  }
  if (!options->SenderGiven && !options->Notices && !options->Help && !options->Version) {
    *error = "--sender is needed (the envelope sender, ${sender} in pipe(8))";
    return false;
  }
  return true;
}

std::string UsageText() {
  return "usage: orvane-mail --sender ADDRESS [--settings FILE] < MAIL\n"
         "       orvane-mail --notices [--settings FILE] [--notice-settings FILE]\n"
         "Answers one e-mail to the QSL bureau, read from standard input, by e-mail\n"
         "to ADDRESS, the envelope sender, with the cards waiting for the callsigns\n"
         "of its \"=\" line (or its Subject), through sendmail. The mail system starts\n"
         "it in the spool directory (" +
         std::string(scheduled::kSpoolDir) +
         "), where it reads ORVANE.CNF and counts\n"
         "the request in MAILmmyy.RPT. The settings (address, sendmail, daily-replies,\n"
         "max-bytes, subject, notices) are read from FILE, by default\n" +
         std::string(kDefaultMailSettingsPath) +
         ". Bounces, automatic and list mail are never answered.\n"
         "With --notices, tells each address that asked, once, by e-mail, when more cards\n"
         "wait for the callsigns it asked about, with the notices' settings of\n"
         "--notice-settings FILE (by default " + std::string(scheduled::kDefaultSettingsPath) + ").\n"
         "  --help, --version\n";
}

std::string VersionText() { return "orvane-mail 1.2 (QSL bureau requests by e-mail)\n"; }

int RunMail(platform::Env& env, const MailOptions& options, platform::SequentialFile& message, MailSender& sender,
            std::ostream& out, std::ostream& err) {
  MailSettings settings;
  // The settings come before the mail, since MaxBytes limits the reading. On failure the mail is
  // left unread and the mail system keeps it.
  if (!LoadSettings(env, options, &settings, err)) return kTryLater;
  if (options.Notices) return RunNotices(env, options, settings, sender, out, err);
  bool too_large = false;
  const std::string bytes = ReadUpTo(message, settings.MaxBytes, &too_large);
  if (too_large) {
    Unanswered(options.Sender, "larger than " + std::to_string(settings.MaxBytes) + " bytes", err);
    // Handled, not tried later: the same mail would be just as large at the next delivery.
    return kHandled;
  }
  const MailMessage mail = ReadMail(bytes);
  // Asked before the lock and the counts, so a mail that the rules turn down neither waits for the
  // turn nor changes a file.
  if (const std::string why = WhyUnanswered(mail, options.Sender, settings.Address); !why.empty()) {
    Unanswered(options.Sender, why, err);
    return kHandled;
  }
  spool::ResponderConfig config;
  if (!scheduled::ReadBoardSideConfig(env, kProgram, &config, err)) return kTryLater;
  const responder::Request request = RequestOfMail(mail, options.Sender);

  // In turn from reading the counts to writing them back; the mail system
  // tries again later rather than lose a count.
  std::unique_ptr<platform::FileLock> turn = spool::TakeStationTurn(env);
  // `turn` holds the lock until RunMail returns, so over the sending as well. Were it let go
  // earlier, two runs could read the same counts and one request would be lost.
  if (!turn) {
    err << kProgram << ": " << spool::kStationTurnFile << " stayed locked; tried again later\n";
    return kTryLater;
  }
  const int answered_today = RepliesToday(env, options.Sender);
  // A negative count means the file could not be read. Taken as a number it would be below the
  // daily limit, and the limit would no longer hold.
  if (answered_today < 0) {
    err << kProgram << ": " << kDailyRepliesFile << " cannot be read; tried again later\n";
    return kTryLater;
  }
  // With daily-replies at 3, the counts 0, 1 and 2 are answered and 3 is not.
  if (answered_today >= settings.DailyReplies) {
    Unanswered(options.Sender, "answered " + std::to_string(answered_today) + " times today already", err);
    return kHandled;
  }

  const platform::Date today = env.Today();
  const std::string report_file = spool::MailReportFile(today);
  spool::MonthlyCounters counters = spool::LoadCounters(env, report_file);
  spool::StampDatabaseDate(env, config);
  // Raised in memory only. ComposeReply adds its lookups and cards to the same counters, and
  // SaveCounters writes them after the sending, so a failed try counts nothing.
  counters.Requests = database::Wrap16(counters.Requests + 1);
  int16_t senders_count = 0;
  std::string unreadable;
  std::vector<std::pair<std::string, int16_t>> told;
  const std::string reply =
      responder::ComposeReply(env, config, request, counters, &senders_count, &unreadable, &told);
  // Looked at before the reply is used: without the database it could tell the sender that no
  // cards are waiting.
  if (!unreadable.empty()) {
    err << kProgram << ": cannot read the database " << config.DatabaseFile << ": " << unreadable
        << "; tried again later\n";
    return kTryLater;
  }
  const std::string date = database::DateText(today);
  Envelope envelope;
  envelope.From = settings.Address;
  envelope.To = options.Sender;
  // Takes the day out of the date: 12-23-2026 becomes 12-2026.
  envelope.Subject = scheduled::ExpandTitle(settings.Subject, config.OwnCall, date.substr(0, 3) + date.substr(6));
  envelope.Now = env.NowSeconds();
  // An empty result means sent. On failure neither the day's replies nor the report has been
  // written, so the next delivery starts from the same counts.
  if (const std::string failed = sender.Send(settings.Sendmail, options.Sender, ComposeMail(envelope, BodyLinesOfReply(reply), &mail));
      !failed.empty()) {
    err << kProgram << ": " << failed << "; tried again later\n";
    return kTryLater;
  }
  // The answer is out: whatever fails from here on, the mail must not be
  // delivered again, or it would be answered twice.
  if (!CountReply(env, options.Sender)) err << kProgram << ": " << kDailyRepliesFile << " could not be replaced\n";
  if (!spool::SaveCounters(env, report_file, config, counters, today)) {
    err << kProgram << ": " << report_file << " could not be replaced\n";
  }
  if (settings.Notices) {
    // `told` is moved from here, its last use. The notices compare later counts with the ones this
    // answer gave.
    const std::string not_remembered = RememberMailRequest(env, options.Sender, request, StationsTold(std::move(told)));
    if (!not_remembered.empty()) err << kProgram << ": " << not_remembered << "; not remembered for the notices\n";
  }
  return kHandled;
}

}  // namespace email
