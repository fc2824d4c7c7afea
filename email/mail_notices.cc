/*
 * Mails each address the new counts of its callsigns and keeps the remembered list in step. One
 * pass over the list drops, lowers, tells or keeps each entry; the result is saved before the
 * first mail leaves, and a second save puts back the counts of refused mails. `told` and `before`
 * hold indexes into `kept`, so entries of `kept` must not be added, removed or reordered once the
 * pass has filled them.
 */
#include "email/mail_notices.h"

#include <map>
#include <memory>

#include "database/cp437.h"
#include "email/mail_asked.h"
#include "email/mail_sender.h"
#include "email/reply_mail.h"
#include "email/run.h"
#include "notices/pass.h"
#include "platform/env.h"
#include "responder/reply.h"
#include "scheduled/command_line.h"
#include "scheduled/database_file.h"
#include "spool/config.h"
#include "spool/station_turn.h"

namespace email {

namespace {

constexpr char kProgram[] = "orvane-mail";
// Nobody waits for the notices: they may wait longer for the turn than a
// request does.
constexpr int kTurnWaitMillis = 60000;

// Builds the body in UTF-8 from code page 437 lines: the configured opening, a line for each
// callsign, the configured closing. The callsign lines print Told, so the entries must already
// carry the new count.
std::vector<std::string> NoticeLines(const scheduled::BureauSettings& notices,
                                     const std::vector<const MailAsked*>& told) {
  std::vector<std::string> lines;
  for (const std::string& line : notices.NoticeBefore) lines.push_back(database::Utf8FromCp437(line));
  for (const MailAsked* one : told) {
    std::string line = responder::CallsignLine(one->Station.Call, one->Station.Told);
    line.resize(line.size() - 2);  // CR LF
    lines.push_back(database::Utf8FromCp437(line));
  }
  for (const std::string& line : notices.NoticeAfter) lines.push_back(database::Utf8FromCp437(line));
  return lines;
}

}  // namespace

int RunMailNotices(platform::Env& env, const MailSettings& mail, const scheduled::BureauSettings& notices,
                   MailSender& sender, std::ostream& out, std::ostream& err) {
  // Either switch being off ends the run before the lock or the list is touched, and counts as
  // handled because trying again would change nothing.
  if (!mail.Notices || !notices.Notices) {
    out << kProgram << ": notices by e-mail are off; nothing sent\n";
    return kHandled;
  }
  spool::ResponderConfig config;
  std::string database, problem;
  if (!scheduled::ReadStationAndDatabase(env, kProgram, &config, &database, err)) return kTryLater;
  // `turn` lives until the function returns, so the lock covers the load, both saves and the
  // sending between them.
  std::unique_ptr<platform::FileLock> turn = spool::TakeStationTurn(env, kTurnWaitMillis);
  if (!turn) {
    err << kProgram << ": " << spool::kStationTurnFile << " stayed locked; nothing sent\n";
    return kTryLater;
  }
  std::vector<MailAsked> asked;
  if (!LoadMailAsked(env, &asked, &problem)) {
    err << kProgram << ": " << problem << "; nothing sent, nothing changed\n";
    return kTryLater;
  }

  const platform::Date today = env.Today();
  std::vector<MailAsked> kept;
  std::map<std::string, std::vector<size_t>> told;  // address: its lines in `kept` that are told
  std::map<size_t, int16_t> before;                  // their counts as they were
  int forgotten = 0, held = 0;
  for (const MailAsked& one : asked) {
    const int16_t count = scheduled::CountIn(database, one.Station.Call);
    switch (notices::TurnOf(one.Station, count, today, notices.NoticeMonths)) {
      case notices::NoticeTurn::kForget:
        ++forgotten;
        // Not copied to `kept`, the entry disappears from the file with the next save.
        continue;
      case notices::NoticeTurn::kLower:
        kept.push_back(one);
        // No mail goes out for this: a Told of 5 with 2 cards found becomes 2, and later runs
        // compare with 2.
        kept.back().Station.Told = count;
        break;
      case notices::NoticeTurn::kTell:
        kept.push_back(one);
        // The limit counts addresses, not callsigns. With a limit of 1 and two addresses that each
        // have two callsigns to tell, the first gets both in one mail and the other adds 2 to
        // `held`. Held entries keep their old Told, so the next run can still find them due.
        if (told.count(one.Address) || static_cast<int>(told.size()) < notices.NoticeLimit) {
          before[kept.size() - 1] = one.Station.Told;
          kept.back().Station.Told = count;
          told[one.Address].push_back(kept.size() - 1);
        } else {
          ++held;
        }
        break;
      case notices::NoticeTurn::kKeep:
        kept.push_back(one);
        break;
    }
  }
  // Comparing the texts avoids a write when the pass changed nothing. A failed save returns before
  // any mail is sent, so no address gets a notice that the file does not record.
  if (MailAskedText(kept) != MailAskedText(asked) && !SaveMailAsked(env, kept)) {
    err << kProgram << ": " << kMailAskedFile << " could not be replaced; nothing sent, nothing changed\n";
    return kTryLater;
  }

  int sent = 0, refused = 0;
  Envelope envelope;
  envelope.From = mail.Address;
  envelope.Subject = database::Utf8FromCp437(notices::NoticeTitle(config, notices, today));
  // RFC 3834's value for mail that a program sends by itself, as opposed to "auto-replied" for an
  // answer to a message.
  envelope.AutoSubmitted = "auto-generated";
  envelope.Now = env.NowSeconds();
  for (const auto& [address, lines] : told) {
    std::vector<const MailAsked*> calls;
    // The pointers stay valid because `kept` no longer grows.
    for (size_t line : lines) calls.push_back(&kept[line]);
    envelope.To = address;
    const std::string failed = sender.Send(mail.Sendmail, address, ComposeMail(envelope, NoticeLines(notices, calls), nullptr));
    if (failed.empty()) {
      ++sent;
      continue;
    }
    err << kProgram << ": " << failed << "; the notice waits for the next run\n";
    ++refused;
    // With the old count back, the next run sees the same rise again and can send the notice then.
    for (size_t line : lines) kept[line].Station.Told = before[line];
  }
  // The file still holds the new counts from the first save. Without this one the refused
  // addresses would pass for told.
  if (refused > 0 && !SaveMailAsked(env, kept)) {
    err << kProgram << ": " << kMailAskedFile << " could not be replaced; " << refused
        << " notices that sendmail refused are not told again\n";
  }
  out << kProgram << ": " << sent << (sent == 1 ? " notice" : " notices") << " sent by e-mail";
  if (held > 0) out << ", " << held << " left for the next run";
  if (forgotten > 0) out << ", " << forgotten << " forgotten";
  out << "; " << kept.size() << " callsigns of addresses remembered\n";
  // One refusal is enough for kTryLater, even when other mails went out; those entries keep their
  // new counts, so another run does not repeat them.
  return refused > 0 ? kTryLater : kHandled;
}

}  // namespace email
