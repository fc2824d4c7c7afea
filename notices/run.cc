/*
 * Carries one run through in a fixed order: settings, station and database, the stations that
 * asked, the pass over them, and last the writing of its result. A step that fails ends the run
 * with kFailed before the next one starts, so notices are written only when all the reading went
 * well. A dry run takes the same path as far as the pass and then prints the mail in place of
 * writing it.
 */
#include "notices/run.h"

#include <cstdio>
#include <memory>

#include "notices/pass.h"
#include "platform/env.h"
#include "scheduled/command_line.h"
#include "spool/asked.h"
#include "spool/asked_run.h"
#include "spool/config.h"
#include "spool/mail_drop.h"
#include "spool/station_turn.h"

namespace notices {

namespace {

constexpr char kProgram[] = "orvane-notices";
// The responder holds the station directory's lock for milliseconds; the
// notices, which nobody waits for, may wait longer for it than it does.
constexpr int kTurnWaitMillis = 60000;

std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Held and forgotten stations are named only when there are some: 1 sent and 1 held out of 2 gives
// "1 notice sent, 1 left for the next run; 2 stations remembered". The last number is what remains
// after forgetting.
std::string Summary(const NoticePass& pass, bool dry_run) {
  std::string text = Counted(pass.Sent, "notice", "notices") + (dry_run ? " would be sent" : " sent");
  if (pass.Held > 0) text += ", " + std::to_string(pass.Held) + " left for the next run";
  if (pass.Forgotten > 0) text += ", " + Counted(pass.Forgotten, "station", "stations") + " forgotten";
  text += "; " + Counted(static_cast<int>(pass.Stations.size()), "station", "stations") + " remembered";
  return text;
}

// 0644, as chmod takes it.
std::string OctalMode(uint32_t mode) {
  // The mask leaves at most four octal digits, so 8 bytes hold them and the closing zero.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, NoticeOptions* options, std::string* error) {
  return scheduled::ParseCommandLine(args, options, nullptr, error);
}

std::string UsageText() {
  return "usage: orvane-notices [--dry-run] [--settings FILE]\n"
         "Tells each station that asked the QSL server, by one private message, when\n"
         "more cards are waiting for it than its last answer or notice said. Runs in\n"
         "the spool directory (" +
         std::string(scheduled::kSpoolDir) +
         "): reads ORVANE.CNF and the stations\n"
         "that asked (NOTICES.DAT), appends the notices to MAIL.IN. The settings\n"
         "(notices, notice-months, notice-limit, notice-title, notice-before,\n"
         "notice-after) are read from FILE, by default " +
         std::string(scheduled::kDefaultSettingsPath) +
         ".\n"
         "  --dry-run        print the notices that would be sent; change nothing\n"
         "  --settings FILE  read the settings from FILE\n"
         "  --help, --version\n";
}

std::string VersionText() { return "orvane-notices 1.2 (QSL bureau cards-arrived notices)\n"; }

int RunNotices(platform::Env& env, const NoticeOptions& options, std::ostream& out, std::ostream& err) {
  scheduled::BureauSettings settings;
  if (!scheduled::LoadNamedSettings(env, options, kProgram, &settings, err)) return kFailed;
  // Switched off is not a failure: the run returns kDone before it reads the database or asks for
  // the lock.
  if (!settings.Notices) {
    out << kProgram << ": notices are off in " << options.SettingsFile << "; nothing sent\n";
    return kDone;
  }
  // Looked up in a database that is not there, every station would have
  // none waiting, be remembered so, and be told again once it is back.
  // Read once, whole and read-only; every station is looked up in it.
  spool::ResponderConfig config;
  std::string database;
  if (!scheduled::ReadStationAndDatabase(env, kProgram, &config, &database, err)) return kFailed;

  spool::AskedRun run;
  std::string unreadable;
  const spool::AskedOpen opened = spool::OpenAskedRun(env, kTurnWaitMillis, options.DryRun, &run, &unreadable);
  if (opened == spool::AskedOpen::kTurnHeld) {
    err << kProgram << ": " << spool::kStationTurnFile << " stayed locked for " << kTurnWaitMillis / 1000
        << " s; nothing sent\n";
    return kFailed;
  }
  if (run.KeptSent > 0) {
    out << kProgram << ": " << run.KeptSent << " kept " << (run.KeptSent == 1 ? "reply" : "replies") << " sent\n";
  }
  if (opened == spool::AskedOpen::kUnreadable) {
    err << kProgram << ": " << unreadable << "; nothing sent, nothing changed\n";
    return kFailed;
  }
  const NoticePass pass = PassOverStations(env.Today(), config, settings, run.Stations, database);
  // From here on a dry run writes only the notices to out; the mode warning and the summary go to
  // err, so that they do not mix with the mail.
  if (options.DryRun) {
    out << pass.Mail;
    if (run.LooseMode != 0) {
      err << kProgram << ": " << spool::kAskedFile << " has mode " << OctalMode(run.LooseMode)
          << "; a real run makes it 0600\n";
    }
    err << kProgram << ": " << Summary(pass, true) << "\n";
    return kDone;
  }

  // With nothing to send and nothing changed the files are left alone and the run still succeeds.
  // A lower count or a forgotten station sets Changed while Mail may be empty, so the stations are
  // recorded even without a notice.
  const bool done = (pass.Sent == 0 && !pass.Changed) || spool::RecordAskedRun(env, pass.Stations, pass.Mail);
  if (!done) {
    if (pass.Sent > 0) {
      err << kProgram << ": the notices could not be written to " << spool::kMailFile << " and "
          << spool::kAskedFile << "; nothing sent, nothing changed\n";
    } else {
      // Without a notice only the file of the stations was to change, so the message names that
      // file alone.
      err << kProgram << ": " << spool::kAskedFile << " could not be replaced; nothing changed\n";
    }
    return kFailed;
  }
  out << kProgram << ": " << Summary(pass, false) << "\n";
  return kDone;
}

}  // namespace notices
